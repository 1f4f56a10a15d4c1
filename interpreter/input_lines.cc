#include "interpreter/input_lines.h"

#include "platform/stream_files.h"

namespace interpreter {

std::optional<std::string> read_input_line(platform::StreamHandle input) {
  std::string line;
  char byte;
  for (;;) {
    platform::StreamResult got = platform::read_stream(input, {&byte, 1});
    if (got.bytes == 0) {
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
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

}  // namespace interpreter
