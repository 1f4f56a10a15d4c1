// The separator of this host's paths, for paths that another program wrote.
//
// DSZ names received files in its work log with the separator of the system
// it was built for; the result log must carry the host's own, or the host
// cannot open what it is told arrived.
//
// The runtime's rule: a failure raises Failure (platform/failure.h).
#pragma once

#include "platform/text.h"

namespace platform {

// "/" on POSIX, "\" on Windows.
Text host_separator();

// The separators of the other convention that stand for host_separator in a
// foreign path: "\" on POSIX, "/" on Windows.
Text host_foreign_separators();

}  // namespace platform
