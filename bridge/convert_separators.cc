#include "bridge/convert_separators.h"

#include "platform/failure.h"
#include "platform/host_paths.h"

namespace bridge {

platform::Text convert_separators(const platform::Text& path, const platform::Text& set) {
  const std::uint16_t caller_line = platform::line_number();
  platform::set_line_number(9900);
  const platform::Text separator = platform::host_separator();
  // One pass over the path: a report of a million received files spends
  // most of its time here.
  platform::Text converted;
  converted.reserve(path.size());
  for (const char character : path) {
    if (set.find(character) != platform::Text::npos) {
      converted += separator;
    } else {
      converted += character;
    }
  }
  platform::set_line_number(caller_line);
  return converted;
}

}  // namespace bridge
