// DOS wildcards in the last component of a file name.
#pragma once

#include <string_view>

namespace interpreter {

bool has_wildcards(std::string_view name);

// "*" matches any run of bytes, "?" exactly one; a to z match without regard
// to case. As on DOS, a pattern ending in ".*" also matches a name without a
// dot ("*.*" is every file). A name that starts with "." matches only a
// pattern that starts with ".".
bool matches_wildcard(std::string_view pattern, std::string_view name);

}  // namespace interpreter
