// The control file's header and body, and the batch list written from it.
#pragma once

#include "bridge/run_state.h"
#include "bridge/variant_profile.h"

namespace bridge {

// A local session (the first line "Keyboard") has no line to transfer over.
enum class Preparation { kReady, kAbandoned, kLocalSession };

// Reads the header (port, system log, receive directory) and the body lines,
// writes each send path into the batch list and settles direction and
// compression option. Help and FilesBbs lines before the body are skipped;
// a body line that is neither a send nor a receive line abandons the
// transfer.
Preparation prepare(RunState& state, const VariantProfile& profile);

}  // namespace bridge
