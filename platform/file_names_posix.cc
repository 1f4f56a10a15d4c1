#include "platform/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace platform {

namespace {

bool entry_exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The directory part of a path built so far, in the form opendir takes.
std::string directory_of(const std::string& prefix) {
  return prefix.empty() ? "." : prefix;
}

// The first entry of the directory in byte order that matches the name
// without regard to case, found in one pass: no list is kept or sorted.
std::optional<std::string> first_match_ignoring_case(const std::string& directory,
                                                     const std::string& name) {
  std::optional<std::string> first;
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) {
    return first;
  }
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view entry_name = entry->d_name;
    if (names_equal_ignoring_case(entry_name, name) && (!first || entry_name < *first)) {
      first = std::string(entry_name);
    }
  }
  ::closedir(stream);
  return first;
}

// The directories found by a scan, as stored, by their directory and the
// name asked for: a pass resolves the same paths again and again, and a
// directory of the host's paths does not change its name while a program
// runs. Files do come and go, so they are looked up afresh each time.
struct FoundDirectory {
  std::string prefix;
  std::string component;
  std::string stored;
};
std::mutex g_found_lock;
std::vector<FoundDirectory> g_found_directories;

std::optional<std::string> scanned_directory(const std::string& prefix,
                                             const std::string& component) {
  const std::lock_guard<std::mutex> hold(g_found_lock);
  for (const FoundDirectory& found : g_found_directories) {
    if (found.prefix == prefix && found.component == component) {
      return found.stored;
    }
  }
  std::optional<std::string> stored = first_match_ignoring_case(directory_of(prefix), component);
  if (stored) {
    g_found_directories.push_back({prefix, component, *stored});
  }
  return stored;
}

// The component as stored in its directory: as written when that exists, else
// the first case-blind match in byte order; none when nothing matches.
std::optional<std::string> stored_component(const std::string& prefix, const std::string& component,
                                            bool last) {
  if (component.empty() || component == "." || component == ".." ||
      entry_exists(prefix + component)) {
    return component;
  }
  return last ? first_match_ignoring_case(directory_of(prefix), component)
              : scanned_directory(prefix, component);
}

// Resolves every component; the last one is kept as written when it cannot be
// found and keep_missing_last is set. The name unchanged when another
// component cannot be found.
std::string resolve(const std::string& name, bool keep_missing_last) {
  // Found as written, every component is as written: one look for the
  // whole name instead of one for each component. (A name of one component
  // gets that look below.)
  if (name.find('/', 1) != std::string::npos && entry_exists(name)) {
    return name;
  }
  std::string resolved;
  std::size_t start = 0;
  if (!name.empty() && name[0] == '/') {
    resolved = "/";
    start = 1;
  }
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    bool last = slash == std::string::npos;
    std::string component = name.substr(start, last ? std::string::npos : slash - start);
    std::optional<std::string> stored = stored_component(resolved, component, last);
    if (!stored) {
      if (!(last && keep_missing_last)) {
        return name;
      }
      stored = component;
    }
    resolved += *stored;
    if (last) {
      break;
    }
    resolved += '/';
    start = slash + 1;
  }
  return resolved;
}

}  // namespace

std::string resolve_existing_name(const std::string& name) {
  return resolve(name, false);
}

std::string resolve_name_for_create(const std::string& name) {
  return resolve(name, true);
}

std::vector<std::string> directory_entries(const std::string& directory) {
  std::vector<std::string> entries;
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) {
    return entries;
  }
  while (const dirent* entry = ::readdir(stream)) {
    std::string entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") {
      entries.push_back(std::move(entry_name));
    }
  }
  ::closedir(stream);
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace platform
