#include "bridge/convert_separators.h"

#include "platform/failure.h"
#include "platform/host_paths.h"

namespace bridge {

platform::Text convert_separators(const platform::Text& path, const platform::Text& set) {
  const std::uint16_t caller_line = platform::line_number();
  platform::set_line_number(9900);
  const platform::Text separator = platform::host_separator();
  platform::Text converted;
  for (platform::Integer i = 1; i <= platform::text_length(path); ++i) {
    const platform::Text character = platform::text_mid(path, i, 1);
    converted = platform::text_concat(
        converted, platform::text_find(set, character) != 0 ? separator : character);
  }
  platform::set_line_number(caller_line);
  return converted;
}

}  // namespace bridge
