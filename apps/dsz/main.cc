// dsz: DSZ's transfer commands on POSIX, carried out by lrzsz.
#include <string>
#include <vector>

#include "apps/program_info/program_info.h"
#include "dsz/command_words.h"
#include "dsz/transfer.h"
#include "platform/process.h"
#include "posix/child_process.h"
#include "posix/stream_files.h"

namespace {

// The exit status for a command line that does not parse. The help text below states the same 2,
// so the two must change together.
constexpr int kBadWords = 2;

constexpr program_info::About kAbout = {
    "dsz",
    "usage: dsz [port N] [handshake on|off|both|cts|slow] [estimate LENGTH SPEED]"
    " [speed S]\n"
    "           sz [-m|-Z] @LIST|FILE... | rz [-m|-Z] [DIR] | sb [-g] @LIST|FILE..."
    " | rb [-g] [DIR]\n",
    "       dsz --help | --version\n"
    "\n"
    "Carries out DSZ's transfer command line with lrzsz (sz, rz, sb, or lsz,\n"
    "lrz, lsb), receiving Ymodem (rb) itself, over the serial port DSZPORT<N>\n"
    "names (else /dev/ttyS<N-1>), and appends one line per file to the work\n"
    "log DSZLOG names (else DSZWORK.LOG). DSZLIMIT sets the time limit in seconds,\n"
    "DSZIDLE how long the caller may stay silent (60 s).\n"
    "\n"
    "Exit status: 0 when every file went across whole, 1 otherwise, 2 for a\n"
    "command line it does not take.\n"
    "See dsz(1).\n",
};

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = program_info::answer_help_or_version(argc, argv, kAbout)) {
    return *status;
  }
  // The parser gets the words without the program's own name: for `dsz port 2 rz` they are port, 2
  // and rz.
  const std::vector<std::string> words(argv + 1, argv + argc);
  const dsz::ParsedCommand parsed = dsz::parse_command_words(words);
  if (!parsed.command) {
    // Only the synopsis follows the reason, not the longer description that --help adds. This
    // return comes before stop signals are caught or settings are read, so a refused line never
    // reaches run_transfer.
    posix::write_stream(posix::kStandardError, "dsz: " + parsed.error + "; nothing transferred\n" +
                                                   std::string(kAbout.usage));
    return kBadWords;
  }
  // Ended by the line, the host or the console, dsz still places what
  // arrived whole and writes the work log before it ends.
  posix::catch_stop_signals();
  dsz::Settings settings;
  // The variable's name depends on the parsed port: `port 2` looks up DSZPORT2. This value and the
  // three after it are handed on as looked up, without a default, so run_transfer can still tell
  // an unset variable from an empty one.
  settings.port_device =
      platform::environment_variable("DSZPORT" + std::to_string(parsed.command->port));
  settings.work_log = platform::environment_variable("DSZLOG");
  settings.time_limit = platform::environment_variable("DSZLIMIT");
  settings.idle_limit = platform::environment_variable("DSZIDLE");
  // PATH does get a default here, but only when it is unset; a PATH that is set and empty stays
  // empty.
  settings.program_path = platform::environment_variable("PATH").value_or("/usr/bin:/bin");
  return dsz::run_transfer(*parsed.command, settings);
}
