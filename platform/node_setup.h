// What a pass needs of the system around it, looked at without changing
// anything: the words a sysop reads when checking a node.
//
// Answers only; nothing fails.
#pragma once

#include <vector>

#include "platform/text.h"

namespace platform {

// One line for each thing the interpreter, DSZ and the port lack: an
// interpreter that cannot be started, no dsz where comshell looks for it
// (PATH, then beside the interpreter), none of lrzsz's programs on PATH,
// DSZPORT<port> unset or not a terminal. Windows runs the system's own
// interpreter, which finds DSZ and DSZ its port by rules of their own: none
// of this is looked at there.
std::vector<Text> transfer_setup_faults(const Text& interpreter, const Text& port);

// Whether both name one existing directory, relative names and links
// resolved.
bool same_directory(const Text& a, const Text& b);

// Whether an open for reading would find the file (without regard to case
// where names tell it apart).
bool file_present(const Text& name);

}  // namespace platform
