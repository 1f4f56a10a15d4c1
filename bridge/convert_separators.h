// Received paths as DSZ wrote them, turned into the host's own separator.
#pragma once

#include "platform/text.h"

namespace bridge {

// Every character of the path that occurs in the set becomes the host's
// separator; the rest stay. Runs under a line number of its own and gives
// the caller's back on return.
platform::Text convert_separators(const platform::Text& path, const platform::Text& set);

}  // namespace bridge
