// The pass from start to end that both programs run.
#pragma once

#include "bridge/variant_profile.h"

namespace bridge {

// Performs the whole pass for the profile and ends the program, normally or
// with a failure report; the exit status is 0 either way.
[[noreturn]] void run(const VariantProfile& profile);

}  // namespace bridge
