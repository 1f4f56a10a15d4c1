// The command tail: task, speed, directory, control-file and result-log names.
#pragma once

#include "bridge/run_state.h"
#include "bridge/variant_profile.h"

namespace bridge {

// Obtains the tail, echoes it, takes it apart and echoes what it found. A
// tail whose slicing fails ends in that failure (no guard is installed).
void parse_invocation(RunState& state, const VariantProfile& profile);

}  // namespace bridge
