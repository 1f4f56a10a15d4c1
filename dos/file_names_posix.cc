#include "dos/file_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace dos {

namespace {

bool entry_exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The directory part of a path built so far, in the form opendir takes.
std::string directory_of(const std::string& prefix) {
  return prefix.empty() ? "." : prefix;
}

// Of a name's case-blind matches the one in upper case comes first in byte
// order, as each of its letters comes before the lower-case one: one look
// for it spares reading the directory for the names hosts usually write.
std::string upper_case(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return upper;
}

// A directory's names as one reading found them, each case-blind name under
// the first of its matches in byte order; names in upper case are left out,
// as they are looked for on their own. A later look trusts it only while
// the directory's modification and status-change times are the ones read
// before the reading, and the later of them lay well before it: a change
// made within the file system's timestamp granularity (two seconds on FAT)
// of the reading could otherwise leave the times as they were. The
// modification time may be set back by anyone who may write the directory,
// the status-change time by no one, and every change to the directory sets
// it. So a name that appears meanwhile, in whatever way, is found.
struct DirectoryIndex {
  timespec modified{};
  timespec changed{};
  dev_t device = 0;
  ino_t inode = 0;
  bool settled = false;
  std::unordered_map<std::string, std::string> first_by_folded;
};

constexpr time_t kTimestampGranularity = 2;

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_directory(const DirectoryIndex& index, const struct stat& info) {
  return index.settled && index.device == info.st_dev && index.inode == info.st_ino &&
         same_time(index.modified, info.st_mtim) && same_time(index.changed, info.st_ctim);
}

// Reads the directory into the index; false when it cannot be read.
bool read_directory(const std::string& directory, DirectoryIndex& index) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) {
    return false;
  }
  struct stat info;
  if (::fstat(::dirfd(stream), &info) != 0) {
    ::closedir(stream);
    return false;
  }
  index.modified = info.st_mtim;
  index.changed = info.st_ctim;
  index.device = info.st_dev;
  index.inode = info.st_ino;
  index.settled =
      std::max(info.st_mtim.tv_sec, info.st_ctim.tv_sec) + kTimestampGranularity < now.tv_sec;
  index.first_by_folded.clear();
  while (const dirent* entry = ::readdir(stream)) {
    std::string entry_name = entry->d_name;
    if (upper_case(entry_name) == entry_name) {
      continue;  // found without the index
    }
    auto [place, added] = index.first_by_folded.try_emplace(name_folded(entry_name), entry_name);
    if (!added && entry_name < place->second) {
      place->second = std::move(entry_name);
    }
  }
  ::closedir(stream);
  return true;
}

// The first entry of the directory in byte order that matches the name
// without regard to case.
std::optional<std::string> first_match_ignoring_case(const std::string& prefix,
                                                     const std::string& name) {
  static std::unordered_map<std::string, DirectoryIndex> indexes;
  const std::string directory = directory_of(prefix);
  struct stat info;
  if (::stat(directory.c_str(), &info) != 0) {
    return std::nullopt;
  }
  DirectoryIndex& index = indexes[directory];
  if (!same_directory(index, info)) {
    if (few_spellings(name, static_cast<long long>(info.st_size))) {
      // One buffer for the paths of all the looks.
      std::string path = prefix + name;
      return first_spelling(name, [&](const std::string& spelling) {
        path.replace(prefix.size(), spelling.size(), spelling);
        return entry_exists(path);
      });
    }
    if (!read_directory(directory, index)) {
      indexes.erase(directory);
      return std::nullopt;
    }
  }
  const auto found = index.first_by_folded.find(name_folded(name));
  if (found == index.first_by_folded.end()) {
    return std::nullopt;
  }
  return found->second;
}

// The directories found by a scan, as stored, by their directory and the
// name asked for: a pass resolves the same paths again and again, and a
// directory of the host's paths does not change its name while a program
// runs.
struct FoundDirectory {
  std::string prefix;
  std::string component;
  std::string stored;
};
std::mutex g_found_lock;
std::vector<FoundDirectory> g_found_directories;

std::optional<std::string> scanned_directory(const std::string& prefix,
                                             const std::string& component) {
  for (const FoundDirectory& found : g_found_directories) {
    if (found.prefix == prefix && found.component == component) {
      return found.stored;
    }
  }
  std::optional<std::string> stored = first_match_ignoring_case(prefix, component);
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
  if (const std::string upper = upper_case(component);
      upper != component && entry_exists(prefix + upper)) {
    return upper;
  }
  const std::lock_guard<std::mutex> hold(g_found_lock);
  return last ? first_match_ignoring_case(prefix, component) : scanned_directory(prefix, component);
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

}  // namespace dos
