// Starting a built program for a scenario: its current directory, the
// environment names the scenarios control, and its standard streams. The
// only part of the scenario tests that differs between systems.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace scenarios {

struct ProgramRun {
  std::string program;  // path of the program file
  std::vector<std::string> arguments;
  std::string directory;  // current directory of the run
  // QUENTRAX, quentrax, COMSPEC, DSZLOG, DSZPORT1 and DSZPORT2: set to the
  // value given, removed when absent.
  std::map<std::string, std::string> environment;
  std::string first_on_path;        // a directory searched before the others
  bool only_first_on_path = false;  // PATH is that directory alone
  std::string standard_output;      // files that receive the two output streams
  std::string standard_error;
};

// The interpreter the programs are to run their commands through: comshell
// on POSIX, the system's own (as its COMSPEC names it) on Windows.
std::string interpreter_program();

// What the interpreter writes when it starts without a command in
// `directory` (which ends with a separator) and finds standard input empty:
// nothing from comshell; a greeting and one prompt from cmd.exe.
std::string interpreter_session_output(const std::string& directory);

// Standard input is empty. The exit status; none when a signal ended the
// program. A run that does not end is killed and the call throws, naming
// the program: after a generous limit, or (POSIX) as soon as it has used up
// a processor time that no pass comes near, as one that loops does.
std::optional<int> run_program(const ProgramRun& run);

}  // namespace scenarios
