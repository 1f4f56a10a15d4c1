/*
 * Collects bytes until LF or a read that gives none, so a blank line comes back as an empty string
 * and not as nullopt.
 */
#include "interpreter/input_lines.h"

#include "posix/stream_files.h"

namespace interpreter {

std::optional<std::string> read_input_line(posix::StreamHandle input) {
  std::string line;
  char byte;
  for (;;) {
    posix::StreamResult got = posix::read_stream(input, {&byte, 1});
    if (got.value == 0) {
      if (line.empty()) {
        return std::nullopt;
      }
      break;
    }
    if (byte == '\n') {
      break;
    }
    line += byte;
  }
  // Only one CR goes: "a\r\r\n" gives "a\r".
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

}  // namespace interpreter
