/*
 * Matches names against "*" and "?" patterns byte by byte through dos::letter_folded, with special
 * rules for dots around the plain match.
 */
#include "interpreter/wildcard.h"

#include "dos/file_names.h"

namespace interpreter {

namespace {

bool matches(std::string_view pattern, std::string_view name) {
  // Greedy with one back-up point: the last "*" seen takes one more byte
  // whenever the rest fails to match.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || dos::letter_folded(pattern[p]) ==
                                                               dos::letter_folded(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // For "*ab" and "aab", "b" fails on the second "a", so the star takes the first "a" and
      // matching restarts at n = 1.
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  // With the name used up, only stars can still match, each taking nothing.
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

}  // namespace

bool has_wildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool matches_wildcard(std::string_view pattern, std::string_view name) {
  // "*" does not match ".profile", but ".*" does.
  if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) {
    return false;
  }
  if (matches(pattern, name)) {
    return true;
  }
  // "*.*" also matches "README": the name has no dot, so "*" alone is tried.
  return pattern.ends_with(".*") && name.find('.') == std::string_view::npos &&
         matches(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace interpreter
