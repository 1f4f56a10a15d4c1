#include "posix/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>

namespace posix {
namespace {

namespace fs = std::filesystem;

// Tried before a fresh directory is given up as having no free name.
constexpr int kFreshNameAttempts = 100;
constexpr unsigned kFreshNameRange = 1000000;

}  // namespace

FileKind file_kind(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return FileKind::kMissing;
  }
  if (S_ISREG(status.st_mode)) {
    return FileKind::kRegular;
  }
  return S_ISDIR(status.st_mode) ? FileKind::kDirectory : FileKind::kOther;
}

Result<long long> file_size(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return {-1, errno};
  }
  if (!S_ISREG(status.st_mode)) {
    return {-1, EINVAL};
  }
  return {static_cast<long long>(status.st_size), 0};
}

int link_file(const std::string& from, const std::string& to) {
  return link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int rename_file(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int make_plain_file(const std::string& path) {
  const mode_t mask = umask(0);
  umask(mask);
  return chmod(path.c_str(), 0644 & ~mask) == 0 ? 0 : errno;
}

int make_directory(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

FreshDirectory make_fresh_directory(const std::string& prefix) {
  std::random_device seed;
  std::mt19937 random(seed());
  FreshDirectory made;
  for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
    const std::string path = prefix + std::to_string(random() % kFreshNameRange);
    if (mkdir(path.c_str(), 0700) == 0) {
      return {path, 0};
    }
    made.system_error = errno;
    if (made.system_error != EEXIST) {
      break;
    }
  }
  return made;
}

Result<StreamHandle> lock_directory(const std::string& path) {
  const int handle = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) {
    return {kInheritStream, errno};
  }
  if (flock(handle, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(handle);
    return {kInheritStream, error};
  }
  return {handle, 0};
}

std::vector<std::string> directories_named(const std::string& directory,
                                           const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::directory_iterator walk(directory, error), end; !error && walk != end;
       walk.increment(error)) {
    const std::string name = walk->path().filename().string();
    if (name.starts_with(prefix) && walk->is_directory(error) && !walk->is_symlink(error)) {
      found.push_back(name);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

int remove_tree(const std::string& path) {
  std::error_code error;
  fs::remove_all(path, error);
  return error.value();
}

Result<std::vector<std::string>> files_in_tree(const std::string& directory) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::recursive_directory_iterator walk(directory, error), end; !error && walk != end;
       walk.increment(error)) {
    if (walk->is_regular_file(error)) {
      found.push_back(walk->path().lexically_relative(directory));
    }
  }
  std::sort(found.begin(), found.end());
  return {{found.begin(), found.end()}, error.value()};
}

std::string normal_path(const std::string& path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string> kept;
  // Set when the path ends in a directory named without a last name ("a/",
  // "a/.", "a/b/.."); such a path keeps its closing "/".
  bool directory_ending = !path.empty() && path.back() == '/';
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) {
      slash = path.size();
    }
    const std::string name = path.substr(start, slash - start);
    start = slash + 1;
    if (name.empty()) {
      continue;
    }
    if (name == ".") {
      directory_ending = true;
    } else if (name == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
      directory_ending = true;
    } else if (name == ".." && absolute) {
      directory_ending = true;  // nothing lies above the root
    } else {
      kept.push_back(name);
      directory_ending = slash < path.size();
    }
  }
  if (kept.empty()) {
    return absolute ? "/" : path.empty() ? "" : ".";
  }
  std::string normal = absolute ? "/" : "";
  for (const std::string& name : kept) {
    normal += name + "/";
  }
  if (!directory_ending || kept.back() == "..") {
    normal.pop_back();
  }
  return normal;
}

Result<std::string> canonical_path(const std::string& path) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(path, error);
  if (error) {
    return {{}, error.value()};
  }
  return {canonical.string(), 0};
}

Result<std::string> relative_path(const std::string& path, const std::string& base) {
  std::error_code error;
  fs::path relative = fs::relative(path, base, error);
  if (error) {
    return {{}, error.value()};
  }
  return {relative.string(), 0};
}

}  // namespace posix
