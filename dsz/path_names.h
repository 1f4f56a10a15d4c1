// Paths as plain strings: joined and taken apart the way the system reads
// them, without asking it.
#pragma once

#include <string>

namespace dsz {

// `name` within `directory`: a "/" between them when the directory does not
// end in one; an absolute name, or an empty directory, leaves the name as it
// is.
std::string joined_path(const std::string& directory, const std::string& name);

// What follows the last "/"; the whole path when it has none.
std::string last_component(const std::string& path);

}  // namespace dsz
