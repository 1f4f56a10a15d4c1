// The commands the interpreter runs itself: DEL and ERASE, TYPE, ECHO, REM,
// CD and CHDIR, CLS, EXIT. None of them reads standard input.
#pragma once

#include <string>
#include <string_view>

#include "interpreter/session.h"
#include "posix/child_process.h"

namespace interpreter {

struct BuiltinStreams {
  posix::StreamHandle output;
  posix::StreamHandle error;
};

// arguments: the stage's text after the command name, from the byte that
// ended the name. Returns the exit status.
using BuiltinCommand = int (*)(Session& session, const std::string& arguments,
                               const BuiltinStreams& streams);

// Null when the name (without regard to case) is no built-in command.
BuiltinCommand find_builtin(std::string_view name);

}  // namespace interpreter
