// The operator's two port scripts and the append of DSZ's work log to the
// host's system log, all run through the command interpreter.
#pragma once

#include "bridge/run_state.h"

namespace bridge {

// Runs each line of the named file as a command, waiting for each to end.
// The file stays open (number 4) until close_script.
void run_script(RunState& state, const Text& name);
void close_script();

// "Type dszwork.log >> " and the system log path. A path the interpreter
// would act on makes it fail with 5 before anything starts.
void append_work_log(const RunState& state);

}  // namespace bridge
