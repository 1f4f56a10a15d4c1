// The DSZ command line for the prepared transfer, and its launch.
#pragma once

#include "bridge/run_state.h"
#include "bridge/variant_profile.h"

namespace bridge {

// Send ("d") or receive ("u") command; any other direction leaves it empty.
void build_transfer_command(RunState& state, const VariantProfile& profile);

// Runs the command through the interpreter and waits for DSZ to end. A value
// of the control file or the tail that the interpreter would act on makes it
// fail with 5 before anything starts.
void launch_transfer(const RunState& state);

}  // namespace bridge
