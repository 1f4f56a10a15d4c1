// The result log the host reads: what was sent or received.
#pragma once

#include "bridge/run_state.h"
#include "bridge/variant_profile.h"

namespace bridge {

// The send report unless the direction is "u", then the receive report; then
// finish_report. Installs guard G4 once the report's files are open.
void write_report(RunState& state, const VariantProfile& profile);

// Closes all files: the end of the report, and where G4 resumes.
void finish_report();

}  // namespace bridge
