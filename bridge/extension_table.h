// Text files by their extension: a batch of nothing but text files is sent
// with "-Z", anything else with "-m".
#pragma once

#include "bridge/run_state.h"

namespace bridge {

void fill_extension_table(RunState& state);

// A listed extension (case counts) sets the compression option to "-Z";
// none sets the mismatch flag to "-m".
void classify_path(RunState& state, const Text& path);

}  // namespace bridge
