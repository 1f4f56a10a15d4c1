// The result log the host reads: what was sent or received.
#pragma once

#include "bridge/run_state.h"
#include "bridge/variant_profile.h"

namespace bridge {

// The result log's name: the control file's name as it is found on disk,
// its last three characters replaced by "LOG", each letter in the case of
// the one it replaces (quentr01.ctl gives quentr01.log).
Text result_log_path(const Text& control_file_name);

// The send report unless the direction is "u", then the receive report; then
// finish_report. Installs guard G4 once the report's files are open.
void write_report(RunState& state, const VariantProfile& profile);

// Closes all files: the end of the report, and where G4 resumes.
void finish_report();

}  // namespace bridge
