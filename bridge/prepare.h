// The control file's header and body, and the batch list written from it.
#pragma once

#include "bridge/run_state.h"
#include "bridge/variant_profile.h"

namespace bridge {

enum class Preparation { kReady, kAbandoned };

// Reads the header (port, system log, receive directory) and the body lines,
// writes each send path into the batch list and settles direction and
// compression option. A body line that is neither a send nor a receive line
// abandons the transfer.
Preparation prepare(RunState& state, const VariantProfile& profile);

}  // namespace bridge
