// The host's main directory, from the environment.
#pragma once

#include "bridge/run_state.h"

namespace bridge {

// The host's main directory as the pass takes it: QUENTRAX, else quentrax;
// empty when both are.
Text main_directory_value();

// Looks up QUENTRAX, then quentrax, into the environment prefix. When both
// are empty it writes the advice lines and returns false.
bool check_environment(RunState& state);

}  // namespace bridge
