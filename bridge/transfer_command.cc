/*
 * Puts the DSZ command line together from the values held in the run state, then hands it to the
 * interpreter. The builder stores its result in state.transfer_command and the launcher runs that
 * stored text, so the build has to come first. Both choose by the same transfer direction, "d" or
 * "u".
 */
#include "bridge/transfer_command.h"

#include "bridge/command_values.h"
#include "bridge/join_texts.h"
#include "platform/process.h"

namespace bridge {
namespace {

// The words, and for a profile whose words carry it the compression option.
Text transfer_words(const RunState& state, const VariantProfile& profile, std::string_view words) {
  if (!profile.transfer_words_carry_option) {
    return Text{words};
  }
  // The blank keeps the option apart from the path that the caller joins on next; without it "-Z"
  // and "C:\UPLOAD\" would run together into one word.
  return join_texts({Text{words}, state.compression_option, " "});
}

}  // namespace

void build_transfer_command(RunState& state, const VariantProfile& profile) {
  const Text head = join_texts({"dsz ", state.port_word, " handshake on; estimate 0 ", state.baud});
  if (platform::text_equal(state.transfer_direction, "d")) {
    state.transfer_command = join_texts({head, transfer_words(state, profile, profile.send_words),
                                         state.environment_prefix, Text{profile.batch_list_name}});
  }
  if (platform::text_equal(state.transfer_direction, "u")) {
    state.transfer_command = join_texts(
        {head, transfer_words(state, profile, profile.receive_words), state.receive_directory});
  }
}

void launch_transfer(const RunState& state) {
  if (platform::text_equal(state.transfer_direction, "d")) {
    require_plain_values({state.port_word, state.baud});
  }
  if (platform::text_equal(state.transfer_direction, "u")) {
    require_plain_values({state.port_word, state.baud, state.receive_directory});
  }
  platform::run_command(state.transfer_command);
}

}  // namespace bridge
