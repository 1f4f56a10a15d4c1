#include "bridge/port_scripts.h"

#include "bridge/command_values.h"
#include "bridge/join_texts.h"
#include "bridge/run_state.h"
#include "platform/node_setup.h"
#include "platform/process.h"
#include "platform/text_files.h"

namespace bridge {

void run_script(RunState& state, const Text& name) {
  // Most nodes have neither script. With no failure pending, the step's
  // guard would only clear the failure of the open: it is spared.
  if (!state.guard.pending && !platform::file_present(name)) {
    return;
  }
  platform::open_for_reading(kScriptFile, name);
  while (!platform::at_end(kScriptFile)) {
    state.line = platform::read_line(kScriptFile);
    platform::run_command(state.line);
  }
}

void close_script() {
  platform::close_file(kScriptFile);
}

void append_work_log(const RunState& state) {
  require_carried_values({{"The system log path of the control file's line 5",
                           state.system_log_path, ValuePlace::kAppendedFile}},
                         true);
  platform::run_command(
      join_texts({"Type ", Text{kWorkLogCommandName}, " >> ",
                  placed_value(state.system_log_path, ValuePlace::kAppendedFile)}));
}

}  // namespace bridge
