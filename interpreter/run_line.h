// Running one command line: its built-in commands in this process, its
// programs as children joined by pipes, with the redirections opened first.
#pragma once

#include <string_view>

#include "interpreter/session.h"

namespace interpreter {

// The exit status of the line's last stage; 0 for a blank line, 1 when the
// line is refused (its message is on standard error and nothing ran).
int run_line(Session& session, std::string_view line);

// The same for the last line this process runs: a line that is one program
// without redirection runs in this process's place, and the call returns
// only when it could not be started.
int run_last_line(Session& session, std::string_view line);

}  // namespace interpreter
