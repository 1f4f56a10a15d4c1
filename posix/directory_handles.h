// Directories reached through open handles, for a directory other accounts
// may write (a shared upload area): a name is opened once, never through a
// symbolic link, and every later call goes through the handle or relative to
// it, so a name swapped for a link meanwhile leads nowhere else. Nothing
// raises (posix/result.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "posix/child_process.h"
#include "posix/result.h"

namespace posix {

// Names relative to it are taken from the current directory.
inline constexpr StreamHandle kWorkingDirectory = -2;

enum class EntryKind { kMissing, kRegular, kDirectory, kLink, kOther };

struct EntryFacts {
  EntryKind kind = EntryKind::kMissing;  // kMissing also when the system cannot tell
  bool ours = false;                     // owned by this process's effective user
  unsigned permissions = 0;              // the mode's low twelve bits
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;  // as the system reports it; a directory's is about what reading it reads
  // The status change time in nanoseconds: a directory's moves on with
  // every name made or removed in it, to the file system's granularity.
  long long changed = 0;
};

// A directory by its path, links along the path followed (the host names
// it); released with close_stream.
Result<StreamHandle> open_directory(const std::string& path);

// The directory `name` inside `directory`, never through a link (ENOTDIR
// or ELOOP when the name is one).
Result<StreamHandle> open_directory_at(StreamHandle directory, const std::string& name);

EntryFacts handle_facts(StreamHandle handle);
// What the name itself is: a link is kLink, never what it points to.
EntryFacts entry_facts(StreamHandle directory, const std::string& name);

// The names in the directory, without "." and "..", in byte order.
Result<std::vector<std::string>> entry_names(StreamHandle directory);

// EEXIST when the name is taken, whatever by.
int make_directory_at(StreamHandle directory, const std::string& name, unsigned permissions);

// A second name for the file (a link itself, never what it points to);
// EEXIST when `to` is taken, which is never replaced.
int link_at(StreamHandle from_directory, const std::string& from, StreamHandle to_directory,
            const std::string& to);
// Replaces `to` when it exists.
int rename_at(StreamHandle from_directory, const std::string& from, StreamHandle to_directory,
              const std::string& to);
// Never replaces `to`, the system refusing a taken name itself: EEXIST when
// it is taken, ENOTSUP where the system or the file system cannot refuse.
int rename_without_replacing(StreamHandle from_directory, const std::string& from,
                             StreamHandle to_directory, const std::string& to);
// Never replaces `to`: EEXIST when the name is taken. A directory renamed
// with rename_at replaces an empty directory of the name, which may be
// another process's that has not yet written into it.
int rename_at_new_name(StreamHandle from_directory, const std::string& from,
                       StreamHandle to_directory, const std::string& to);

// The ways to move a file to another name, taken together so that a caller
// can be handed others: a test's file system without the rename that
// refuses a taken name, or without links.
using MoveCall = std::function<int(StreamHandle from_directory, const std::string& from,
                                   StreamHandle to_directory, const std::string& to)>;
struct FileMoves {
  MoveCall rename_new = rename_without_replacing;
  MoveCall link = link_at;
  MoveCall rename = rename_at;
};

// A file or a link; a directory is never removed (EISDIR).
int remove_at(StreamHandle directory, const std::string& name);
// An empty directory.
int remove_directory_at(StreamHandle directory, const std::string& name);

// Gives a regular file mode 0644 less the umask, whatever it had: never
// executable, setuid, setgid or writable by others. A link is never followed
// (ELOOP), and anything but a regular file is left as it is (EINVAL).
int make_plain_file_at(StreamHandle directory, const std::string& name);

// Removes all that lies in the directory, never through a link: a link is
// removed as itself. The first entry that cannot be removed ends the walk
// and is its error.
int empty_directory(StreamHandle directory);

// A path that leads to the directory the handle holds whatever its name
// comes to stand for ("/proc/self/fd/N" on Linux), for the calls that take
// a path, and for a child's current directory; empty where the system has
// none.
std::string held_directory_path(StreamHandle handle);

// An exclusive lock on what the handle holds open, held until it is closed;
// EWOULDBLOCK when another open of it holds one.
int try_lock(StreamHandle handle);

}  // namespace posix
