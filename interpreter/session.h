// What the interpreter keeps from one command line to the next.
#pragma once

#include <string>

#include "posix/program_search.h"

namespace interpreter {

struct Session {
  std::string path_variable;    // the PATH that programs are looked up in first
  posix::ProgramStart program;  // then beside comshell's own file
  bool echo_on = true;          // ECHO ON/OFF; off also hides the prompt
  bool exit_requested = false;  // EXIT has run
};

}  // namespace interpreter
