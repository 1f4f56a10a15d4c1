// The profiles of the two programs.
#pragma once

#include "bridge/variant_profile.h"

namespace profiles {

// Zmodem; the compression option rides in the transfer words.
extern const bridge::VariantProfile kQuentrax;
// Ymodem-G batch; the option is worked out and never written.
extern const bridge::VariantProfile kTormavel;

}  // namespace profiles
