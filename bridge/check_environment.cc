/*
 * Finds the host's main directory in the environment and keeps it in the run state, or writes to
 * the console how to set it and tells the caller so with false.
 */
#include "bridge/check_environment.h"

#include <string_view>

#include "platform/process.h"

namespace bridge {
namespace {

constexpr std::string_view kAdviceLines[] = {
    "set QUENTRAX=????????? is missing from the Dos Environment table",
    "Please add the set quentrax=path to your Dos environment",
    "the word 'path' is the name of your opus main directory",
    "Example:  set quentrax=c:\\opus\\",
};

}  // namespace

Text main_directory_value() {
  // Systems that tell case apart in names may hold the lower-case form only.
  const Text value = platform::environment_value("QUENTRAX");
  return value.empty() ? platform::environment_value("quentrax") : value;
}

bool check_environment(RunState& state) {
  // Stored before it is tested, so after a false return the prefix is empty and holds no earlier
  // value.
  state.environment_prefix = main_directory_value();
  if (!state.environment_prefix.empty()) {
    return true;
  }
  for (const std::string_view line : kAdviceLines) {
    platform::console_write_line(Text{line});
  }
  return false;
}

}  // namespace bridge
