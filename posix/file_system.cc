/*
 * Answers questions about paths and opens lock files. file_kind and file_size ask the system and
 * follow links, open_lock_file refuses a link as the last name, and normal_path works on the text
 * alone. Failures come back as values: kMissing, -1 or kInheritStream, the latter two with the
 * errno beside them.
 */
#include "posix/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace posix {

// Any failure of stat counts as missing, a dangling link or a path below a file included.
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

Result<StreamHandle> open_lock_file(const std::string& name, bool create) {
  // O_NOFOLLOW also keeps O_CREAT from making the target of a dangling link.
  const int flags = O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0);
  int handle;
  do {
    handle = open(name.c_str(), flags, 0600);
  } while (handle < 0 && errno == EINTR);
  return handle < 0 ? Result<StreamHandle>{kInheritStream, errno} : Result<StreamHandle>{handle, 0};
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

// Links are not looked up, so `link/..` drops `link` wherever it leads. In `a/b/..` the last name
// takes `b` off again and sets directory_ending, which gives `a/`.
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
  // A closing ".." gets no slash: "../" gives "..".
  if (!directory_ending || kept.back() == "..") {
    normal.pop_back();
  }
  return normal;
}

}  // namespace posix
