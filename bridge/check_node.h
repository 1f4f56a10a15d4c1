// `--check`: a node's setup looked at from where the host would start the
// program, before a caller meets what is wrong with it.
#pragma once

#include <optional>

#include "bridge/variant_profile.h"

namespace bridge {

// With "--check" as the first argument (and at most the control file's name
// after it): writes one line on standard output for each thing that would
// make a pass fail or report wrongly, or one that says all is well, and
// gives the exit status, 0 when all is well and 1 otherwise. None for any
// other command line, which is a pass's. Nothing is written, created or
// kept: the directory's lock is tried and let go at once.
std::optional<int> answer_check(const VariantProfile& profile, int argc, char** argv);

}  // namespace bridge
