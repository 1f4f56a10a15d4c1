// `--check`: a node's setup looked at from where the host would start the
// program, before a caller meets what is wrong with it.
#pragma once

#include <optional>

#include "bridge/run_state.h"
#include "bridge/variant_profile.h"

namespace bridge {

// With "--check" as the first argument (and at most the control file's name
// after it): writes on standard output one line for each thing that would
// make a pass fail or report wrongly, then one for each thing the sysop
// should know of how the node will run (the result log and work log it
// uses, lrzsz's version, a port script it skips), then "All is well" when
// nothing was wrong; gives the exit status, 0 when all is well and 1
// otherwise. None for any other command line, which is a pass's. Nothing is
// written, created or kept: the directory's lock is tried and let go at
// once, and only sz is started, for its version.
std::optional<int> answer_check(const VariantProfile& profile, int argc, char** argv);

// Whether the command tail's last word, where a pass takes the control
// file's name from, holds the profile's marker; a pass whose tail does not
// fails before it reads a control file.
bool names_control_file(const VariantProfile& profile, const Text& tail);

}  // namespace bridge
