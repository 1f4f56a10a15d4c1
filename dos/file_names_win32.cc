#include "dos/file_names.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace dos {

// Windows matches names without regard to case by itself, and takes "/" and
// "\" alike as separators: a name is handed to the system as written.
std::string resolve_existing_name(const std::string& name) {
  return name;
}

std::string resolve_name_for_create(const std::string& name) {
  return name;
}

std::vector<std::string> directory_entries(const std::string& directory) {
  std::vector<std::string> entries;
  if (directory.empty()) {
    return entries;
  }
  std::string pattern = directory;
  char last = pattern.back();
  if (last != '\\' && last != '/' && last != ':') {
    pattern += '\\';
  }
  pattern += '*';
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return entries;
  }
  do {
    std::string entry_name = found.cFileName;
    if (entry_name != "." && entry_name != "..") {
      entries.push_back(std::move(entry_name));
    }
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace dos
