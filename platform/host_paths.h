// How this host's paths and command lines look, for values that another
// program wrote or that go into a command line.
//
// DSZ names received files in its work log with the separator of the system
// it was built for; the result log must carry the host's own, or the host
// cannot open what it is told arrived.
//
// The runtime's rule: a failure raises Failure (platform/failure.h).
#pragma once

#include <string_view>

#include "platform/text.h"

namespace platform {

// "/" on POSIX, "\" on Windows.
Text host_separator();

// The separators of the other convention that stand for host_separator in a
// foreign path: "\" on POSIX, "/" on Windows.
Text host_foreign_separators();

// A path's last component as the system names the file it opens: Windows
// drops trailing blanks and dots; POSIX keeps every byte.
Text component_as_named(const Text& component);

// What a value placed into a command line may hold. Besides control bytes,
// `acting_bytes` would make the interpreter do something else than start
// the program: DOS's " % & < > ^ | and ";", and on POSIX, where COMSPEC may
// name a POSIX shell, also $ and the backquote. `dsz_reads_quotes`: a word in
// double quotes reaches DSZ as one word (comshell and dsz on POSIX); a DOS
// DSZ splits its command line at every blank.
struct CommandLineRules {
  std::string_view acting_bytes;
  bool dsz_reads_quotes;
};
CommandLineRules command_line_rules();

}  // namespace platform
