#include "posix/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace posix {

Result<std::string> current_directory() {
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      return {{}, errno};
    }
    buffer.resize(buffer.size() * 2);
  }
  return {buffer.data(), 0};
}

int change_directory(const std::string& path) {
  return chdir(path.c_str()) == 0 ? 0 : errno;
}

bool is_executable_file(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

int remove_file(const std::string& path) {
  // unlink refuses a directory on Linux, but some systems let root unlink one.
  // lstat: a symbolic link to a directory is a file and may go.
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return EISDIR;
  }
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace posix
