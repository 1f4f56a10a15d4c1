// Files and directories by path, for the POSIX programs: the current
// directory, what a name stands for, sizes, removing, fresh directories and
// whole trees. Directories reached through handles (a directory others may
// write) are posix/directory_handles.h's, case-blind names
// dos/file_names.h's. Nothing raises (posix/result.h).
#pragma once

#include <string>
#include <vector>

#include "posix/child_process.h"
#include "posix/result.h"

namespace posix {

Result<std::string> current_directory();
int change_directory(const std::string& path);

// What a name stands for, links followed; kMissing also when the system
// cannot tell.
enum class FileKind { kMissing, kRegular, kDirectory, kOther };
FileKind file_kind(const std::string& path);

// A regular file that this process may start as a program.
bool is_executable_file(const std::string& path);

// A file to hold a lock on (try_lock in directory_handles.h), opened for
// reading and never through a link; with `create`, made with mode 0600 when
// it is missing. Release it with close_stream.
Result<StreamHandle> open_lock_file(const std::string& name, bool create);

// Removes a file; a directory is never removed.
int remove_file(const std::string& path);

// -1 with the error when the size cannot be told (EINVAL: no regular file).
Result<long long> file_size(const std::string& path);

// The path; empty when none was made (EEXIST: every name tried was taken).
using FreshDirectory = Result<std::string>;

// A new directory, its path `prefix` followed by a random number, so that
// no one else's files are in it; only its owner may enter it.
FreshDirectory make_fresh_directory(const std::string& prefix);

// The regular files in the tree, links followed, as paths relative to the
// directory, in order of their components. What cannot be read ends the
// walk and is its error; the value then holds the files found before it.
Result<std::vector<std::string>> files_in_tree(const std::string& directory);

// The path with "." dropped, doubled "/" made single and each name followed
// by ".." taken out, without asking the system; "." for a path that comes to
// nothing. Two paths to one file by the same route have the same form.
std::string normal_path(const std::string& path);

}  // namespace posix
