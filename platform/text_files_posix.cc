#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "dos/file_names.h"
#include "platform/file_errors.h"
#include "platform/system_file.h"
#include "posix/files.h"

namespace platform {

namespace {

int descriptor(SystemFile file) {
  return static_cast<int>(file.handle);
}

// The directory that holds the last component of a name.
std::string parent_directory(std::string name) {
  while (name.size() > 1 && name.back() == '/') {
    name.pop_back();
  }
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : name.substr(0, slash);
}

// The name made absolute against the current directory, with ".", ".." and
// repeated "/" taken out, so that two spellings of one path compare equal; a
// closing "/" is dropped as well.
std::string full_path_of(const std::string& name) {
  std::string joined = name;
  if (name.empty() || name[0] != '/') {
    joined = posix::current_directory().value + "/" + name;
  }
  std::string full = posix::normal_path(joined);
  if (full.size() > 1 && full.back() == '/') {
    full.pop_back();
  }
  return full;
}

void note_node(FileIdentity& identity, const struct stat& info) {
  identity.node_known = true;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.node = static_cast<std::uint64_t>(info.st_ino);
}

// The name a chain of symbolic links leads to, as far as it leads: the
// system creates or looks for the file there.
std::string link_target(std::string name) {
  constexpr int kMostLinks = 40;
  for (int link = 0; link < kMostLinks; ++link) {
    struct stat info;
    if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      break;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
      break;
    }
    target.resize(static_cast<std::size_t>(length));
    name = target.front() == '/' ? target : parent_directory(name) + "/" + target;
  }
  return name;
}

bool target_directory_found(const std::string& name) {
  return posix::file_kind(dos::resolve_existing_name(parent_directory(link_target(name)))) ==
         posix::FileKind::kDirectory;
}

int open_retrying(const std::string& name, int flags) {
  int fd;
  do {
    fd = ::open(name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool is_lock_conflict(SystemError error) {
  return error == ETXTBSY || error == EBUSY || error == EAGAIN;
}

}  // namespace

bool line_feed_ends_lines() {
  return true;
}

FailureCode open_failure(SystemError error, FileMode mode, bool directory_found) {
  switch (error) {
    case ENOENT:
      return directory_found ? FailureCode::kFileNotFound : FailureCode::kPathNotFound;
    case ENOTDIR:
      return FailureCode::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return FailureCode::kPathFileAccessError;
    case ENAMETOOLONG:
      return FailureCode::kBadFileName;
    case ENOMEM:
      return FailureCode::kOutOfMemory;
    default:
      break;
  }
  if (is_lock_conflict(error)) {
    return FailureCode::kPermissionDenied;
  }
  // ENOSPC, EMLINK and EDQUOT on a create (the directory cannot take the
  // entry), EMFILE, ENFILE and whatever else.
  return mode == FileMode::kReading ? FailureCode::kFileNotFound : FailureCode::kTooManyFiles;
}

FailureCode transfer_failure(SystemError error) {
  if (error == ENOSPC || error == EFBIG || error == EDQUOT) {
    return FailureCode::kDiskFull;
  }
  return is_lock_conflict(error) ? FailureCode::kPermissionDenied
                                 : FailureCode::kPathFileAccessError;
}

bool system_accepts_name(const std::string& name) {
  return name.size() < PATH_MAX && dos::longest_component(name, "/") <= NAME_MAX;
}

FileIdentity identify_file(const std::string& name, FileMode mode) {
  FileIdentity identity;
  identity.system_name = mode == FileMode::kReading ? dos::resolve_existing_name(name)
                                                    : dos::resolve_name_for_create(name);
  identity.full_path = full_path_of(identity.system_name);
  // Before a write or append, whether it would meet an open file; a file
  // opened for reading gets its node once open.
  struct stat info;
  if (mode != FileMode::kReading && ::stat(identity.system_name.c_str(), &info) == 0) {
    note_node(identity, info);
  }
  return identity;
}

SystemFile system_open(FileIdentity& identity, FileMode mode, Where where) {
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (mode) {
    case FileMode::kReading:
      flags |= O_RDONLY;
      break;
    case FileMode::kWriting:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case FileMode::kAppending:
      // Read as well: the end marker is looked for among the last bytes.
      flags |= O_RDWR | O_CREAT;
      break;
  }
  int fd = open_retrying(identity.system_name, flags);
  if (fd >= 0 && mode == FileMode::kWriting) {
    // Emptied through a descriptor of its own, then written through another:
    // ext4 writes a file out to disk when the descriptor that emptied it and
    // wrote it closes (its guard for programs that replace files without a
    // sync), and a pass that rewrites its result log would pay for that more
    // than for the rest of its work. The host reads the log straight away.
    ::close(fd);
    fd = open_retrying(identity.system_name, flags & ~O_TRUNC);
  }
  if (fd < 0) {
    const int error = errno;
    raise_failure(open_failure(static_cast<SystemError>(error), mode,
                               target_directory_found(identity.system_name)),
                  where);
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    raise_failure(open_failure(static_cast<SystemError>(error), mode, true), where);
  }
  // Linux opens a directory for reading; it holds no text.
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    raise_failure(FailureCode::kPathFileAccessError, where);
  }
  note_node(identity, info);
  return SystemFile{fd, S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0};
}

std::size_t system_read(SystemFile file, char* buffer, std::size_t size, Where where) {
  for (;;) {
    ssize_t n = ::read(descriptor(file), buffer, size);
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      raise_failure(transfer_failure(static_cast<SystemError>(errno)), where);
    }
  }
}

WriteOutcome system_write(SystemFile file, const char* bytes, std::size_t size) {
  WriteOutcome outcome;
  while (outcome.written < size) {
    ssize_t n = ::write(descriptor(file), bytes + outcome.written, size - outcome.written);
    if (n > 0) {
      outcome.written += static_cast<std::size_t>(n);
    } else if (n == 0) {
      outcome.failure = FailureCode::kDiskFull;
      break;
    } else if (errno != EINTR) {
      outcome.failure = transfer_failure(static_cast<SystemError>(errno));
      break;
    }
  }
  return outcome;
}

std::uint64_t system_size(SystemFile file, Where where) {
  struct stat info;
  if (::fstat(descriptor(file), &info) != 0) {
    raise_failure(FailureCode::kPathFileAccessError, where);
  }
  return S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
}

void system_seek(SystemFile file, std::uint64_t position, Where where) {
  if (::lseek(descriptor(file), static_cast<off_t>(position), SEEK_SET) < 0) {
    raise_failure(FailureCode::kPathFileAccessError, where);
  }
}

std::optional<FailureCode> system_close(SystemFile file) {
  // After EINTR the descriptor is gone on Linux; closing it again could
  // close a file opened meanwhile.
  if (::close(descriptor(file)) == 0 || errno == EINTR) {
    return std::nullopt;
  }
  return transfer_failure(static_cast<SystemError>(errno));
}

}  // namespace platform
