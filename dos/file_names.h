// Case-blind file names on a file system that tells case apart.
//
// Each directory and the final name are first tried as written, then looked
// up in their directory without regard to the case of a to z (several
// matches: the first in byte order). A directory is read once for all the
// names looked up in it, and again only when it may have changed since.
// "/" is the separator; "\" is an ordinary byte on POSIX. Nothing here
// fails: a name that cannot be resolved is handed back, and the open that
// follows reports why.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

inline char letter_folded(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal when the letters a to z are taken without regard to case; bytes from
// 80h up must match exactly.
inline bool names_equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return letter_folded(x) == letter_folded(y);
         });
}

// The name with A to Z in lower case: two names are equal ignoring case
// exactly when these are equal, so it can key a map of names.
inline std::string name_folded(std::string_view name) {
  std::string folded(name);
  std::transform(folded.begin(), folded.end(), folded.begin(), letter_folded);
  return folded;
}

// Looking for one name costs about as much as reading this many bytes of a
// directory (ext4: about a microsecond against 8 ns a byte), and the size a
// directory reports is about what reading it reads.
inline constexpr long long kLookBytes = 128;
inline constexpr std::size_t kMostLettersLookedFor = 16;

inline std::vector<std::size_t> letter_positions(std::string_view name) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (letter_folded(name[i]) >= 'a' && letter_folded(name[i]) <= 'z') {
      positions.push_back(i);
    }
  }
  return positions;
}

// Whether looking for each spelling of the name (each case of each of its
// letters) costs less than reading a directory of that size.
inline bool few_spellings(std::string_view name, long long directory_size) {
  const std::size_t letters = letter_positions(name).size();
  return letters <= kMostLettersLookedFor && (1LL << letters) * kLookBytes <= directory_size;
}

// The first spelling of the name in byte order for which `exists` holds;
// none when it holds for none. The letters' cases are the bits of a count,
// the first letter's the highest and upper case the smaller, so counting up
// goes through the spellings in byte order, the upper-case one first. A step
// changes only the letters the carry reaches: hundreds of spellings may be
// looked for, and the looks should be all they cost.
template <typename Exists>
std::optional<std::string> first_spelling(std::string_view name, Exists exists) {
  const std::vector<std::size_t> letters = letter_positions(name);
  std::string spelling(name);
  for (const std::size_t position : letters) {
    spelling[position] = static_cast<char>(letter_folded(spelling[position]) - 'a' + 'A');
  }
  for (;;) {
    if (exists(spelling)) {
      return spelling;
    }
    std::size_t next = letters.size();
    while (next > 0 && spelling[letters[next - 1]] >= 'a') {
      spelling[letters[next - 1]] = static_cast<char>(spelling[letters[next - 1]] - 'a' + 'A');
      --next;
    }
    if (next == 0) {
      return std::nullopt;
    }
    spelling[letters[next - 1]] = static_cast<char>(spelling[letters[next - 1]] - 'A' + 'a');
  }
}

// The length of the longest component of a name whose components end at any
// of the bytes of `separators`.
inline std::size_t longest_component(const std::string& name, std::string_view separators) {
  std::size_t longest = 0;
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = std::min(name.find_first_of(separators, start), name.size());
    longest = std::max(longest, end - start);
    start = end + 1;
  }
  return longest;
}

// The name of an existing file or directory as stored, or the name unchanged
// when some component cannot be found (the system then reports why).
std::string resolve_existing_name(const std::string& name);

// For a file about to be created: the directories resolved as above, the final
// component resolved when it exists and kept as written when it does not.
std::string resolve_name_for_create(const std::string& name);

// The names in a directory, without "." and "..", in byte order; empty when
// it cannot be read.
std::vector<std::string> directory_entries(const std::string& directory);

}  // namespace dos
