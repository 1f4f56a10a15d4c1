// What a pass needs of the system around it, looked at without changing
// anything: the words a sysop reads when checking a node.
//
// Answers only; nothing fails.
#pragma once

#include <vector>

#include "platform/text.h"

namespace platform {

// A line for the sysop: a fault makes the node fail its check, a note only
// says what the node will do.
struct SetupLine {
  Text text;
  bool fault = true;
};

// What the interpreter, DSZ and the port come to. On POSIX: the
// interpreter, dsz where comshell looks for it (PATH, then beside the
// interpreter), lrzsz's programs on PATH and sz's version, and the device of
// DSZPORT<port> (dsz's own default when it is unset; none looked at for an
// empty port), opened without waiting for a carrier. Windows runs a DSZ that finds its port by
// rules of its own: only the interpreter is looked at there.
std::vector<SetupLine> transfer_setup(const Text& interpreter, const Text& port);

// Whether both name one existing directory, relative names and links
// resolved, without regard to case where the system's names have none.
bool same_directory(const Text& a, const Text& b);

// Whether the name, relative to the current directory, is the file of that
// name in it (the name's case aside, as the pass finds files).
bool names_file_here(const Text& name, const Text& file);

// Whether an open for reading would find the file (without regard to case
// where names tell it apart).
bool file_present(const Text& name);

// What a name leads to, links followed.
enum class PathKind { kMissing, kDirectory, kOther };
PathKind path_kind(const Text& name);

// The name with the current directory before it when it is relative; "."
// is the current directory, with its trailing separator.
Text full_path(const Text& name);

// Whether an account other than this one and outside its groups may write
// the directory: the mode's bit for others, or the owner's or the group's
// bit held by someone else (root, who may write it anyway, aside). Windows
// keeps access lists, which are not looked at: false there.
bool writable_by_others(const Text& directory);

// Whether DSZ, with DSZLOG unset, still writes its work log as DSZWORK.LOG
// in its current directory: the dsz of POSIX does, DOS's DSZ keeps none.
bool work_log_kept_without_dszlog();

}  // namespace platform
