// dsz: DSZ's transfer commands on POSIX, carried out by lrzsz.
#include <string>
#include <vector>

#include "dsz/command_words.h"
#include "dsz/transfer.h"
#include "platform/process.h"
#include "posix/child_process.h"
#include "posix/stream_files.h"

namespace {

constexpr int kBadWords = 2;

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  const dsz::ParsedCommand parsed = dsz::parse_command_words(words);
  if (!parsed.command) {
    posix::write_stream(
        posix::kStandardError,
        "dsz: " + parsed.error +
            "; nothing transferred\n"
            "usage: dsz [port N] [handshake on|off|both|cts|slow] [estimate LENGTH SPEED]"
            " [speed S]\n"
            "           sz [-m|-Z] @LIST|FILE... | rz [-m|-Z] [DIR] | sb [-g] @LIST|FILE..."
            " | rb [-g] [DIR]\n");
    return kBadWords;
  }
  // Ended by the line, the host or the console, dsz still places what
  // arrived whole and writes the work log before it ends.
  posix::catch_stop_signals();
  dsz::Settings settings;
  settings.port_device =
      platform::environment_variable("DSZPORT" + std::to_string(parsed.command->port));
  settings.work_log = platform::environment_variable("DSZLOG");
  settings.time_limit = platform::environment_variable("DSZLIMIT");
  settings.program_path = platform::environment_variable("PATH").value_or("/usr/bin:/bin");
  return dsz::run_transfer(*parsed.command, settings);
}
