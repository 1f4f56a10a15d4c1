// Command lines read from the interpreter's standard input.
#pragma once

#include <optional>
#include <string>

#include "posix/child_process.h"

namespace interpreter {

// The next line: it ends at LF, and a CR just before the LF (or the end) is
// dropped; a last line without LF counts. Empty at the end of the input.
// Bytes are read one at a time, so that what follows the line is still there
// for a program the line starts.
std::optional<std::string> read_input_line(posix::StreamHandle input);

}  // namespace interpreter
