// comshell: the command interpreter the programs hand their DOS command lines
// to on POSIX.
//
//   comshell /C LINE   runs one line (several words after /C are joined with
//                      blanks) and ends with the status of its last stage
//   comshell           reads lines from standard input until EXIT or its end,
//                      with a prompt when the input is a terminal
//
// Programs are looked for on PATH, then beside comshell, where an
// installation keeps dsz.
#include <optional>
#include <string>

#include "apps/program_info/program_info.h"
#include "dos/file_names.h"
#include "interpreter/input_lines.h"
#include "interpreter/messages.h"
#include "interpreter/run_line.h"
#include "interpreter/session.h"
#include "platform/process.h"
#include "posix/child_process.h"
#include "posix/files.h"
#include "posix/program_search.h"
#include "posix/stream_files.h"

namespace {

constexpr program_info::About kAbout = {
    "comshell",
    "Usage: comshell /C LINE\n"
    "       comshell\n"
    "       comshell --help | --version\n",
    "\n"
    "Runs DOS command lines on POSIX for quentrax and tormavel: /C runs one\n"
    "line (the words after it joined with blanks) and ends with the status of\n"
    "its last stage; without arguments it reads lines from standard input\n"
    "until EXIT. Built in: DEL, ERASE, TYPE, ECHO, REM, CD, CHDIR, CLS, EXIT;\n"
    "redirection (<, >, >>) and pipes (|); file names match without regard to\n"
    "case. Other programs are looked for on PATH, then beside comshell.\n"
    "See comshell(1).\n",
};

int run_input(interpreter::Session& session) {
  bool terminal = posix::is_terminal(posix::kStandardInput);
  int status = 0;
  while (!session.exit_requested) {
    if (terminal && session.echo_on) {
      posix::write_stream(posix::kStandardOutput, posix::current_directory().value + ">");
    }
    std::optional<std::string> line = interpreter::read_input_line(posix::kStandardInput);
    if (!line) {
      break;
    }
    status = interpreter::run_line(session, *line);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = program_info::answer_help_or_version(argc, argv, kAbout)) {
    return *status;
  }
  // A caller who hangs up must not leave the program it runs (DSZ) without
  // the interpreter that the pass waits for: the program gets the signal
  // and ends in its own time.
  posix::pass_hangups_to_children();
  interpreter::Session session;
  session.path_variable = platform::environment_variable("PATH").value_or("");
  session.program = posix::program_start(argc > 0 ? argv[0] : nullptr);
  if (argc < 2) {
    return run_input(session);
  }
  std::string switch_word = argv[1];
  if (!dos::names_equal_ignoring_case(switch_word, "/C")) {
    interpreter::write_line(posix::kStandardError,
                            std::string(interpreter::kInvalidSwitch) + switch_word);
    return 1;
  }
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) {
      line += ' ';
    }
    line += argv[i];
  }
  return interpreter::run_last_line(session, line);
}
