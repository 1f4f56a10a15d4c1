/*
 * Fills the run state's extension table and matches the end of a path against it, recording the
 * outcome in two separate fields that prepare later reconciles.
 */
#include "bridge/extension_table.h"

#include <string_view>

namespace bridge {
namespace {

constexpr std::string_view kTextExtensions[kExtensionTableSize] = {
    "DOC", "doc", "LST", "lst", "LOG", "log", "TXT", "txt", "ASM", "asm",
    "BAT", "bat", "MAP", "map", "REF", "ref", "CTL", "ctl", "CFG", "cfg",
};

}  // namespace

void fill_extension_table(RunState& state) {
  for (std::size_t i = 0; i < kExtensionTableSize; ++i) {
    state.extension_table[i] = Text{kTextExtensions[i]};
  }
  state.extension_count = 20.0F;
}

void classify_path(RunState& state, const Text& path) {
  // The last three characters, with no dot required, so a file named "TXT" matches.
  const Text extension = platform::text_right(path, 3);
  for (float i = 1.0F; i <= state.extension_count; i += 1.0F) {
    // Positions run from 1 to 20, table indexes from 0 to 19.
    const Integer position = platform::round_to_integer(i);
    if (platform::text_equal(extension,
                             state.extension_table.at(static_cast<std::size_t>(position - 1)))) {
      state.compression_option = "-Z";
      return;
    }
  }
  state.mismatch_flag = "-m";
}

}  // namespace bridge
