#include "bridge/port_scripts.h"

#include "bridge/command_values.h"
#include "platform/process.h"
#include "platform/text_files.h"

namespace bridge {
namespace {

constexpr platform::FileNumber kScript = 4;

}  // namespace

void run_script(RunState& state, const Text& name) {
  platform::open_for_reading(kScript, name);
  while (!platform::at_end(kScript)) {
    state.line = platform::read_line(kScript);
    platform::run_command(state.line);
  }
}

void close_script() {
  platform::close_file(kScript);
}

void append_work_log(const RunState& state) {
  require_plain_values({state.system_log_path});
  platform::run_command(platform::text_concat("Type dszwork.log >> ", state.system_log_path));
}

}  // namespace bridge
