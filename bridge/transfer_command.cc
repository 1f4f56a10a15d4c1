#include "bridge/transfer_command.h"

#include <string_view>

#include "bridge/command_values.h"
#include "bridge/join_texts.h"
#include "platform/process.h"

namespace bridge {
namespace {

constexpr std::string_view kPortField = "The port of the control file's line 1";
constexpr std::string_view kBaudField = "The speed of the command tail (-B)";
constexpr std::string_view kReceiveField = "The receive directory of the control file's line 7";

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
  if (sends(state)) {
    state.transfer_command = join_texts({head, transfer_words(state, profile, profile.send_words),
                                         state.environment_prefix, Text{profile.batch_list_name}});
  }
  if (receives(state)) {
    state.transfer_command =
        join_texts({head, transfer_words(state, profile, profile.receive_words),
                    placed_value(state.receive_directory, ValuePlace::kDszWord)});
  }
}

void launch_transfer(const RunState& state) {
  const bool say_why = !state.guard.pending;
  const CommandValue port{kPortField, state.port_word, ValuePlace::kSetting};
  const CommandValue baud{kBaudField, state.baud, ValuePlace::kSetting};
  if (sends(state)) {
    require_carried_values({port, baud}, say_why);
  }
  if (receives(state)) {
    require_carried_values(
        {port, baud, {kReceiveField, state.receive_directory, ValuePlace::kDszWord}}, say_why);
  }
  platform::run_command(state.transfer_command);
}

}  // namespace bridge
