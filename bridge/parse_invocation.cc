#include "bridge/parse_invocation.h"

#include "platform/failure.h"
#include "platform/process.h"

namespace bridge {
namespace {

using platform::integer_from;

// "-T" or "-B" directly followed by the value, which ends at the next blank.
// The first occurrence counts, even inside another word.
void take_option(RunState& state, const Text& option, Text& value) {
  const Text& tail = state.command_tail;
  state.x = platform::text_find(tail, option);
  if (state.x == 0) {
    return;
  }
  state.e = platform::text_find_from(state.x, tail, " ");
  state.l = integer_from(long{state.e} - state.x - 2);
  value = platform::text_mid(tail, integer_from(long{state.x} + 2), state.l);
}

// X becomes the position of the last blank; without one, L keeps its value.
void find_last_blank(RunState& state) {
  const Text& tail = state.command_tail;
  state.x = platform::text_length(tail);
  for (state.e = state.x; state.e >= 1; state.e = integer_from(long{state.e} - 1)) {
    if (platform::text_equal(platform::text_mid(tail, state.e, 1), " ")) {
      state.l = state.e;
      break;
    }
  }
  state.x = state.l;
}

void echo(const Text& label, const Text& value) {
  platform::console_write(label);
  platform::console_write_line(value);
}

}  // namespace

void parse_invocation(RunState& state, const VariantProfile& profile) {
  state.command_tail = platform::command_tail();
  const Text& tail = state.command_tail;
  platform::console_write_line(tail);
  take_option(state, "-T", state.task);

  platform::set_line_number(kLineSpeed);
  take_option(state, "-B", state.baud);

  // The directory is what lies between the last blank and the marker after it.
  platform::set_line_number(kLineDirectory);
  find_last_blank(state);
  if (state.x > 1) {
    state.e = platform::text_find_from(state.x, tail, Text{profile.directory_marker});
    state.l = integer_from(long{state.e} - state.x - 1);
    state.directory = platform::text_mid(tail, integer_from(long{state.x} + 1), state.l);
  }

  platform::set_line_number(kLineControlName);
  find_last_blank(state);
  state.control_file_name =
      platform::text_mid(tail, integer_from(long{state.x} + 1), platform::text_length(tail));
  state.control_file_path = platform::as_host_wrote(state.control_file_name);
  const Text& control = state.control_file_name;
  state.result_log_name = platform::text_concat(
      platform::text_mid(control, 1, integer_from(long{platform::text_length(control)} - 3)),
      "LOG");

  echo("Tasknumber ", state.task);
  echo("Baud ", state.baud);
  echo("Directory ", state.directory);
  echo("Ctl File ", state.control_file_name);
  echo("Log File ", state.result_log_name);
  platform::console_write_line("");
}

}  // namespace bridge
