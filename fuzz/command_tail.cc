// The command tail: any tail is taken apart or fails with a code, and what
// it yields is cut from the tail as the host wrote it.
#include <cstdint>

#include "bridge/parse_invocation.h"
#include "bridge/run_state.h"
#include "fuzz/fuzz_support.h"
#include "platform/failure.h"
#include "platform/process.h"
#include "platform/process_system.h"
#include "profiles/profiles.h"

namespace {

// The value of an option is the text after it up to the next blank.
bool option_value_of(const platform::Text& tail, const char* option, const platform::Text& value) {
  // In "-T5 -B2400", -T is at 0 and the next blank at 3, so the value is 3 - 0 - 2 = 1 byte, "5".
  // After -B no blank follows; npos less a few is still a huge count, and substr stops at the end,
  // giving "2400". An option that is absent must have left its value empty.
  const std::size_t at = tail.find(option);
  if (at == platform::Text::npos) {
    return value.empty();
  }
  return value == tail.substr(at + 2, tail.find(' ', at) - at - 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the profile, even for kQuentrax and odd for kTormavel, and the rest is
  // the tail; an empty input has neither.
  if (size == 0) {
    return 0;
  }
  const platform::Text raw = fuzz::bytes_of(data + 1, size - 1);
  const platform::Text tail = platform::prepare_command_tail(raw);
  // Preparing twice must change nothing more, so a tail that has been prepared already can be
  // passed in again.
  fuzz::require(platform::prepare_command_tail(tail) == tail, "a prepared tail stays as it is");
  fuzz::require(tail.find_first_of("abcdefghijklmnopqrstuvwxyz") == platform::Text::npos,
                "a prepared tail is in capitals");
  fuzz::require(tail.empty() || (tail.front() != ' ' && tail.back() != ' '),
                "a prepared tail has no blank at either end");
  if (raw.find('\0') != platform::Text::npos) {
    return 0;  // no argument holds a NUL
  }

  // argv needs writable characters, so both texts are strings of their own that live to the end of
  // the run.
  std::string program = "quentrax";
  std::string argument = raw;
  char* argv[] = {program.data(), argument.data()};
  platform::set_program_arguments(2, argv);
  // The fuzzer runs many inputs in one process, so the line number is set back for each.
  platform::set_line_number(0);
  bridge::RunState state;
  try {
    parse_invocation(state, data[0] % 2 == 0 ? profiles::kQuentrax : profiles::kTormavel);
  } catch (const platform::Failure& failure) {
    fuzz::require(failure.code == platform::FailureCode::kIllegalFunctionCall ||
                      failure.code == platform::FailureCode::kOverflow,
                  "a tail that cannot be taken apart fails with 5 or 6");
    return 0;
  }
  fuzz::require(state.command_tail == tail, "the tail is the prepared one");
  fuzz::require(option_value_of(tail, "-T", state.task), "the task follows -T");
  fuzz::require(option_value_of(tail, "-B", state.baud), "the baud follows -B");
  const platform::Text& control = state.control_file_name;
  fuzz::require(tail.ends_with(control), "the control file ends the tail");
  fuzz::require(control.starts_with(state.directory), "the directory begins the control file");
  // The size is tested first, as size() - 3 would wrap round for a shorter name. "X.CTL" gives
  // "X.LOG".
  fuzz::require(
      control.size() >= 3 && state.result_log_name == control.substr(0, control.size() - 3) + "LOG",
      "the result log is the control file with LOG for its last three bytes");
  return 0;
}
