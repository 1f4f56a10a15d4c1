#include "bridge/convert_separators.h"

#include <array>

#include "bridge/run_state.h"
#include "platform/failure.h"
#include "platform/host_paths.h"

namespace bridge {

platform::Text convert_separators(const platform::Text& path, const platform::Text& set) {
  const std::uint16_t caller_line = platform::line_number();
  platform::set_line_number(kLineCapture);
  const platform::Text separator = platform::host_separator();
  // One pass over the set, one over the path: a report of a million
  // received files spends most of its time here.
  std::array<bool, 256> in_set{};
  for (const char character : set) {
    in_set[static_cast<unsigned char>(character)] = true;
  }
  platform::Text converted;
  converted.reserve(path.size());
  for (const char character : path) {
    if (in_set[static_cast<unsigned char>(character)]) {
      converted += separator;
    } else {
      converted += character;
    }
  }
  platform::set_line_number(caller_line);
  return converted;
}

}  // namespace bridge
