// The main of quentrax and tormavel: the bridge with one profile, which also
// answers --help, --version and --check.
#pragma once

#include <string_view>

#include "bridge/variant_profile.h"

namespace bridge_program {

struct Program {
  std::string_view name;      // as installed, "quentrax"
  std::string_view commands;  // DSZ's commands it uses, for --help
  const bridge::VariantProfile& profile;
};

int run(const Program& program, int argc, char** argv);

}  // namespace bridge_program
