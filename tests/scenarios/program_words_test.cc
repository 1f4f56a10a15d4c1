// The words each program answers for itself (--help, --version), and the
// word to the operator when no command interpreter can be found.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/scenarios/host.h"
#include "tests/scenarios/program_run.h"

namespace scenarios {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::optional<int> status;
  std::string output;
  std::string error;
};

// Runs the program in the host directory with the words as its arguments,
// the main directory set and the interpreter as the scenarios have it.
Outcome run_words(const Host& host, const std::string& program,
                  const std::vector<std::string>& words) {
  ProgramRun run;
  run.program = program;
  run.arguments = words;
  run.directory = host.main_directory();
  run.environment["QUENTRAX"] = host.main_directory();
  run.environment["COMSPEC"] = interpreter_program();
  run.first_on_path = STANDIN_DSZ_DIRECTORY;
  run.standard_output = host.main_directory() + "stdout.out";
  run.standard_error = host.main_directory() + "stderr.out";
  const std::optional<int> status = run_program(run);
  return {status, host.read("stdout.out"), host.read("stderr.out")};
}

struct Program {
  const char* path;
  const char* name;
  const char* synopsis;  // how the usage begins
};

const Program kPrograms[] = {
    {QUENTRAX_PROGRAM, "quentrax", "Usage: quentrax -T<task> -B<speed> <control file>\n"},
    {TORMAVEL_PROGRAM, "tormavel", "Usage: tormavel -T<task> -B<speed> <control file>\n"},
#ifdef COMSHELL_PROGRAM
    {COMSHELL_PROGRAM, "comshell", "Usage: comshell /C LINE\n"},
    {DSZ_PROGRAM, "dsz", "usage: dsz [port N] [handshake on|off|both|cts|slow]"},
#endif
};

// Either word alone is answered on standard output with status 0, and no
// pass starts: the release script does not run.
TEST(ProgramWords, HelpAndVersionAloneAreAnsweredOnStandardOutput) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::string name = program.name;
    {
      Host host;
      const Outcome version = run_words(host, program.path, {"--version"});
      EXPECT_EQ(version.status, std::optional<int>(0));
      EXPECT_EQ(version.output, name + " " + PROGRAM_VERSION + "\n");
      EXPECT_EQ(version.error, "");
      EXPECT_EQ(host.order(), "");
    }
    {
      Host host;
      const Outcome help = run_words(host, program.path, {"--help"});
      EXPECT_EQ(help.status, std::optional<int>(0));
      EXPECT_EQ(help.output.rfind(program.synopsis, 0), 0u) << help.output;
      EXPECT_NE(help.output.find("       " + name + " --help | --version\n"), std::string::npos);
      EXPECT_TRUE(help.output.ends_with("See " + name + "(1).\n")) << help.output;
      EXPECT_EQ(help.error, "");
      EXPECT_EQ(host.order(), "");
    }
  }
}

// With any other words, or another spelling, the words are the program's
// own: for the host programs the command tail of a pass.
TEST(ProgramWords, OtherwiseTheWordsAreTheCommandTail) {
  const char* const tails[] = {"--help QUENTR01.CTL", "--version --help", "--HELP"};
  for (const char* tail : tails) {
    SCOPED_TRACE(tail);
    Host host;
    host.write("QUENTR01.CTL", control_file({"Send A.TXT"}));
    std::string shown = tail;
    for (char& byte : shown) {
      byte = static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
    }
    const std::string console = host.run(kQuentrax, tail);
    EXPECT_EQ(console.rfind(banner(kQuentrax) + shown + "\r\n", 0), 0u) << console;
    EXPECT_EQ(host.order().rfind("rel1\nrel2\n", 0), 0u);
  }
#ifdef COMSHELL_PROGRAM
  const struct {
    const char* program;
    std::vector<std::string> words;
    int status;
    const char* error;  // how standard error begins
  } refused[] = {
      {DSZ_PROGRAM, {"--HELP"}, 2, "dsz: "},
      {DSZ_PROGRAM, {"--version", "sz", "A.TXT"}, 2, "dsz: "},
      {COMSHELL_PROGRAM, {"--help", "x"}, 1, "Invalid switch - --help"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.program + (" " + c.words.front()));
    Host host;
    const Outcome outcome = run_words(host, c.program, c.words);
    EXPECT_EQ(outcome.status, std::optional<int>(c.status));
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.error.rfind(c.error, 0), 0u) << outcome.error;
  }
#endif
}

// A command line that names no control file is no host's: after the
// failure report, which stays as it is, one line on standard error points to
// --help. A host's command line gets none.
TEST(ProgramWords, ACommandLineOfNoHostPointsToHelp) {
  const struct {
    std::vector<std::string> words;
    const char* report;  // the end of the console
  } cases[] = {
      {{}, "Illegal function call in line 4 of module QUENTRAX at address UUUU:PPPP\r\n"},
      {{"--chek"}, "File not found in line 100 of module QUENTRAX at address UUUU:PPPP\r\n"},
      {{"-T1", "-B2400", "NODE01.CTL"},
       "Illegal function call in line 2 of module QUENTRAX at address UUUU:PPPP\r\n"},
  };
  const std::string hint = "Try 'quentrax --help' for the command line a host starts it with.\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "no words" : c.words.back());
    Host host;
    const Outcome outcome = run_words(host, QUENTRAX_PROGRAM, c.words);
    EXPECT_EQ(outcome.status, std::optional<int>(0));
    EXPECT_TRUE(with_code_locations_masked(outcome.output).ends_with(c.report)) << outcome.output;
    EXPECT_TRUE(outcome.error.ends_with(hint)) << outcome.error;
    EXPECT_EQ(outcome.error.find(hint), outcome.error.size() - hint.size());
  }
  Host host;
  host.write("QUENTR01.CTL", control_file({"Send A.TXT"}));
  const Outcome pass = run_words(host, QUENTRAX_PROGRAM, {"-T1", "-B2400", "quentr01.ctl"});
  EXPECT_EQ(pass.status, std::optional<int>(0));
  EXPECT_EQ(pass.error.find("--help"), std::string::npos) << pass.error;
}

#ifdef COMSHELL_PROGRAM
// The build tree runs as installed: without COMSPEC the built program finds
// the comshell built beside it.
TEST(ProgramWords, TheBuiltProgramFindsTheComshellBuiltBesideIt) {
  Host host;
  host.write("QUENTR01.CTL", control_file({"Send A.TXT"}));
  host.write("A.TXT", "contents\r\n");
  host.write("standin-work.log", lines({work_log_line('z', "10", "A.TXT -1")}));
  ProgramRun run;
  run.program = QUENTRAX_PROGRAM;
  run.arguments = {"-T1", "-B2400", "QUENTR01.CTL"};
  run.directory = host.main_directory();
  run.environment["QUENTRAX"] = host.main_directory();
  run.first_on_path = STANDIN_DSZ_DIRECTORY;
  run.standard_output = host.main_directory() + "stdout.out";
  run.standard_error = host.main_directory() + "stderr.out";
  EXPECT_EQ(run_program(run), std::optional<int>(0));
  EXPECT_EQ(host.read("QUENTR01.LOG"), "Sent A.TXT 1\r\n");
  EXPECT_EQ(host.order(), "rel1\nrel2\ndsz\ncap1\ncap2\n");
}

// Without COMSPEC and with no comshell beside the program, in the helper
// directory or on PATH, a line on standard error says where it was looked
// for; the console shows the failure report as ever. The program is copied,
// since the system names it by where its file really is.
TEST(ProgramWords, NoInterpreterIsNamedOnStandardError) {
  const char* const comspecs[] = {nullptr, ""};  // an empty COMSPEC is none
  for (const char* comspec : comspecs) {
    SCOPED_TRACE(comspec == nullptr ? "no COMSPEC" : "an empty COMSPEC");
    Host host;
    host.write("QUENTR01.CTL", control_file({"Send A.TXT"}));
    const std::string bin = host.main_directory() + "bin/";
    const std::string empty = host.main_directory() + "empty";
    fs::create_directory(bin);
    fs::create_directory(empty);
    fs::copy_file(QUENTRAX_PROGRAM, bin + "quentrax");
    fs::permissions(bin + "quentrax", fs::perms::owner_all);

    ProgramRun run;
    run.program = bin + "quentrax";
    run.arguments = {"-T1", "-B2400", "QUENTR01.CTL"};
    run.directory = host.main_directory();
    run.environment["QUENTRAX"] = host.main_directory();
    if (comspec != nullptr) {
      run.environment["COMSPEC"] = comspec;
    }
    run.first_on_path = empty;
    run.only_first_on_path = true;
    run.standard_output = host.main_directory() + "stdout.out";
    run.standard_error = host.main_directory() + "stderr.out";
    EXPECT_EQ(run_program(run), std::optional<int>(0));

    const std::string message =
        "QUENTRAX: no command interpreter: COMSPEC is not set, and comshell is not in " + bin +
        ", " + bin + HELPER_DIRECTORY_FROM_PROGRAMS + "/, or PATH (" + empty + ")\n";
    // Once, though more than one command of the pass fails for want of it.
    EXPECT_EQ(host.read("stderr.out"), message);
    EXPECT_EQ(with_code_locations_masked(host.read("stdout.out")),
              banner(kQuentrax) + echo_of_tail(kQuentrax) +
                  lines({"",
                         "Illegal function call in line 50 of module QUENTRAX at address "
                         "UUUU:PPPP"}));
  }
}
#endif

}  // namespace
}  // namespace scenarios
