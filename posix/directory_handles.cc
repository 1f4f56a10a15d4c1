/*
 * Wraps the system calls that work on an open directory and a name in it, handing errno back as a
 * value. Calls that act return 0 or the errno; those that open or list return a Result with the
 * errno beside the value, and a handle so returned is the caller's to close. The helper at() puts
 * a handle in the form the system takes, and facts_of() turns a stat record into EntryFacts.
 * Larger operations build on the small ones: rename_at_new_name tries the refusing rename before
 * it looks for itself, and empty_directory lists, looks, opens and removes level by level.
 */
#include "posix/directory_handles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

namespace posix {
namespace {

// kWorkingDirectory is this interface's own number, so it has to become AT_FDCWD before it reaches
// a system call.
int at(StreamHandle handle) {
  return handle == kWorkingDirectory ? AT_FDCWD : handle;
}

EntryFacts facts_of(const struct stat& status) {
  EntryFacts facts;
  facts.kind = S_ISREG(status.st_mode)   ? EntryKind::kRegular
               : S_ISDIR(status.st_mode) ? EntryKind::kDirectory
               : S_ISLNK(status.st_mode) ? EntryKind::kLink
                                         : EntryKind::kOther;
  facts.ours = status.st_uid == geteuid();
  facts.permissions = status.st_mode & 07777;
  facts.device = status.st_dev;
  facts.inode = status.st_ino;
  facts.size = status.st_size;
  // Seconds and nanoseconds go into one number that can be compared: 2 s and 5 ns give 2000000005.
  facts.changed =
      static_cast<long long>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
  return facts;
}

Result<StreamHandle> opened(int handle) {
  return handle < 0 ? Result<StreamHandle>{kInheritStream, errno} : Result<StreamHandle>{handle, 0};
}

}  // namespace

Result<StreamHandle> open_directory(const std::string& path) {
  return opened(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// O_NOFOLLOW guards the last component alone, so a link earlier in a longer `name` would still be
// followed.
Result<StreamHandle> open_directory_at(StreamHandle directory, const std::string& name) {
  return opened(
      openat(at(directory), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// A failed fstat gives default facts: the kind is kMissing and the errno is not passed on.
EntryFacts handle_facts(StreamHandle handle) {
  struct stat status {};
  return fstat(handle, &status) == 0 ? facts_of(status) : EntryFacts{};
}

EntryFacts entry_facts(StreamHandle directory, const std::string& name) {
  struct stat status {};
  return fstatat(at(directory), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? facts_of(status)
                                                                                 : EntryFacts{};
}

Result<std::vector<std::string>> entry_names(StreamHandle directory) {
  // fdopendir takes the handle over: a copy of it, so the caller's stays open.
  const int copy = openat(at(directory), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* stream = copy < 0 ? nullptr : fdopendir(copy);
  if (stream == nullptr) {
    // Saved first, since close may change errno.
    const int error = errno;
    if (copy >= 0) {
      close(copy);
    }
    return {{}, error};
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; errno cleared beforehand tells the two
  // apart.
  errno = 0;
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  const int error = errno;
  closedir(stream);
  std::sort(names.begin(), names.end());
  // After a failed read the names got so far are returned beside the error.
  return {names, error};
}

int make_directory_at(StreamHandle directory, const std::string& name, unsigned permissions) {
  return mkdirat(at(directory), name.c_str(), permissions) == 0 ? 0 : errno;
}

int link_at(StreamHandle from_directory, const std::string& from, StreamHandle to_directory,
            const std::string& to) {
  return linkat(at(from_directory), from.c_str(), at(to_directory), to.c_str(), 0) == 0 ? 0 : errno;
}

int rename_at(StreamHandle from_directory, const std::string& from, StreamHandle to_directory,
              const std::string& to) {
  return renameat(at(from_directory), from.c_str(), at(to_directory), to.c_str()) == 0 ? 0 : errno;
}

int rename_without_replacing(StreamHandle from_directory, const std::string& from,
                             StreamHandle to_directory, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(at(from_directory), from.c_str(), at(to_directory), to.c_str(), RENAME_NOREPLACE) ==
      0) {
    return 0;
  }
  // EINVAL comes from a file system without the flag, ENOSYS from a kernel without the call; both
  // become the one code on which rename_at_new_name falls back.
  return errno == EINVAL || errno == ENOSYS ? ENOTSUP : errno;
#else
  return ENOTSUP;
#endif
}

int rename_at_new_name(StreamHandle from_directory, const std::string& from,
                       StreamHandle to_directory, const std::string& to) {
  if (const int renamed = rename_without_replacing(from_directory, from, to_directory, to);
      renamed != ENOTSUP) {
    return renamed;
  }
  // Where the system cannot refuse a taken name itself (not Linux, or a file
  // system without the flag): look first, which leaves only a moment open.
  if (entry_facts(to_directory, to).kind != EntryKind::kMissing) {
    return EEXIST;
  }
  return rename_at(from_directory, from, to_directory, to);
}

int remove_at(StreamHandle directory, const std::string& name) {
  // A missing name passes this look, and unlinkat then reports ENOENT.
  if (entry_facts(directory, name).kind == EntryKind::kDirectory) {
    return EISDIR;
  }
  return unlinkat(at(directory), name.c_str(), 0) == 0 ? 0 : errno;
}

int remove_directory_at(StreamHandle directory, const std::string& name) {
  return unlinkat(at(directory), name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int make_plain_file_at(StreamHandle directory, const std::string& name) {
  // Opened without following a link and without blocking on a FIFO or a
  // device, so that the mode set is the mode of what was looked at.
  const int handle = openat(at(directory), name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) {
    return errno;
  }
  struct stat status {};
  int error = fstat(handle, &status) != 0 ? errno : S_ISREG(status.st_mode) ? 0 : EINVAL;
  if (error == 0) {
    // The umask can only be read by setting it, so it is put back at once. With 022 the file gets
    // 0644, with 077 it gets 0600.
    const mode_t mask = umask(0);
    umask(mask);
    // Set through the handle, so a name swapped since the open does not redirect the change.
    error = fchmod(handle, 0644 & ~mask) == 0 ? 0 : errno;
  }
  close(handle);
  return error;
}

// Goes depth first: a subdirectory is emptied through a handle of its own, then removed by name.
// The names are read before the first removal, so removing does not disturb the listing, and one
// handle stays open for each level of nesting.
int empty_directory(StreamHandle directory) {
  const Result<std::vector<std::string>> names = entry_names(directory);
  for (const std::string& name : names.value) {
    if (entry_facts(directory, name).kind == EntryKind::kDirectory) {
      // Should the name have become a link since the look above, this open fails and the walk ends
      // with its error.
      const Result<StreamHandle> inner = open_directory_at(directory, name);
      const int emptied =
          inner.system_error != 0 ? inner.system_error : empty_directory(inner.value);
      close_stream(inner.value);
      if (const int error = emptied != 0 ? emptied : remove_directory_at(directory, name);
          error != 0) {
        return error;
      }
    } else if (const int error = remove_at(directory, name); error != 0) {
      return error;
    }
  }
  // A listing that broke off still has the names it gave removed, and its error is reported here.
  return names.system_error;
}

// The path is opened and compared with the handle before it is given out, since a system may lack
// /proc. An inode number is unique only within its device, so both must agree. The path is good
// only while the handle stays open.
std::string held_directory_path(StreamHandle handle) {
  const std::string path = "/proc/self/fd/" + std::to_string(handle);
  const Result<StreamHandle> reached = open_directory(path);
  const EntryFacts held = handle_facts(handle);
  const EntryFacts facts = handle_facts(reached.value);
  close_stream(reached.value);
  const bool same = reached.system_error == 0 && held.kind == EntryKind::kDirectory &&
                    facts.device == held.device && facts.inode == held.inode;
  return same ? path : std::string();
}

// The lock belongs to the open, not to the process, so two opens of one directory in the same
// process exclude each other too. A call cut short by a signal is tried again.
int try_lock(StreamHandle handle) {
  int result;
  while ((result = flock(handle, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return result == 0 ? 0 : errno;
}

}  // namespace posix
