// The failure report and the ends of the program, seen from outside: the
// probe acts out each case in a child process.
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <string>

#include "posix/child_process.h"
#include "testing/child_runs.h"
#include "testing/test_support.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

// Code locations in the probe: unit 7B70 is the hash of "probe.cc", the
// positions are the lines the probe fixes for its failures.
const std::string kUnguardedReport =
    "\r\nFile not found in line 100 of module QUENTRAX at address 7B70:044C\r\n";
const std::string kPrompt = "\r\nHit any key to return to system";

TEST(FailureReportTest, RedirectedOutputHoldsTheReportByteForByte) {
  const struct {
    const char* probe_case;
    std::string output;
  } cases[] = {
      {"unguarded", kUnguardedReport + "<end 1><end 2>"},
      // The second failure, raised while the first is pending, is reported
      // although a new recovery point was installed in between.
      {"two_in_a_row",
       "\r\nInput past end of file in line 1530 of module QUENTRAX at address 7B70:04B2\r\n"
       "<end 1><end 2>"},
      // Removing the guard while handling reports the first failure as it
      // was recorded, not the line in force or the place of the removal.
      {"remove_after_jump",
       "\r\nPath/File access error in line 6000 of module QUENTRAX at address 7B70:0515\r\n"
       "<end 1><end 2>"},
      {"resume_then_fail", "trapped once\r\ntrapped twice\r\n<end 1><end 2>"},
      {"unknown_code",
       "\r\nUnprintable error in line 0 of module TORMAVEL at address 7B70:05DD\r\n"
       "<end 1><end 2>"},
      {"normal_end", "<end 1><end 2>"},
      {"out_of_memory_at_start", "\r\nOut of memory\r\n<end 1><end 2>"},
      // An end action that fails is reported; the actions after it still run.
      {"end_action_fails",
       "<end 1>\r\nDisk full in line 7000 of module QUENTRAX at address 7B70:0641\r\n<end 2>"},
      // Memory running out inside a step is a failure of the step loop like
      // any other: reported where the loop was started, or trapped.
      {"out_of_memory_in_a_step",
       "\r\nOut of memory in line 800 of module QUENTRAX at address 7B70:06A5\r\n"
       "<end 1><end 2>"},
      {"out_of_memory_trapped", "trapped\r\n<end 1><end 2>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.probe_case);
    TestDirectory directory;
    const std::string output = directory.name("output");
    run_probe_into_file({c.probe_case}, output);
    EXPECT_EQ(read_whole_file(output), c.output);
  }
}

bool echoes(const termios& modes) {
  return (modes.c_lflag & ECHO) != 0;
}

posix::ChildRequest probe_request(const std::string& probe_case, int input, int output) {
  posix::ChildRequest request;
  request.program = kProbe;
  request.arguments = {probe_case};
  request.standard_input = input;
  request.standard_output = output;
  return request;
}

TEST(FailureReportTest, OnATerminalOneUnechoedKeyEndsTheWait) {
  // Far longer than the test takes to type the key.
  const ScopedVariable limit("QUENTRAX_KEYWAIT", "3600");
  TerminalPair terminal;
  const termios before = terminal.modes();
  ASSERT_TRUE(echoes(before));
  // A key typed ahead; the terminal's own echo of it is read off first.
  terminal.type("e");
  ASSERT_EQ(terminal.read_some(kChildLimit), "e");
  const posix::StartedChild child =
      posix::start_child(probe_request("unguarded", terminal.slave(), terminal.slave()));
  ASSERT_EQ(child.outcome, posix::StartOutcome::kStarted);

  // The wait has begun once the prompt is out and the terminal has left its
  // line mode: the key typed ahead must have been discarded by then, the
  // child still waiting.
  std::string shown;
  const auto give_up = std::chrono::steady_clock::now() + kChildLimit;
  while (shown.find(kPrompt) == std::string::npos || (terminal.modes().c_lflag & ICANON) != 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "no key prompt; shown: " << shown;
    shown += terminal.read_some(milliseconds{20});
  }
  EXPECT_EQ(waitpid(child.process_id, nullptr, WNOHANG), 0) << "the key typed ahead was taken";
  ASSERT_FALSE(echoes(terminal.modes())) << "the key would be echoed";
  terminal.type("k");

  const posix::ChildEnd end = posix::wait_child(child.process_id, kChildLimit);
  EXPECT_FALSE(end.timed_out) << "the key did not end the wait";
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  const termios after = terminal.modes();
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal modes were not restored";
  shown += terminal.read_rest();
  EXPECT_EQ(shown, kUnguardedReport + "<end 1><end 2>" + kPrompt + "\r\n");
}

TEST(FailureReportTest, WithNoKeyTheWaitEndsByItself) {
  const struct {
    const char* title;
    const char* limit;
    std::string shown_after_report;
  } cases[] = {
      {"after the seconds given", "1", kPrompt + "\r\n"},
      {"at once, and unasked, for none", "0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const ScopedVariable limit("QUENTRAX_KEYWAIT", c.limit);
    TerminalPair terminal;
    const termios before = terminal.modes();
    const posix::ChildEnd end =
        run_child(probe_request("unguarded", terminal.slave(), terminal.slave()));
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(terminal.modes().c_lflag, before.c_lflag) << "the terminal modes were not restored";
    EXPECT_EQ(terminal.read_rest(), kUnguardedReport + "<end 1><end 2>" + c.shown_after_report);
  }
}

TEST(FailureReportTest, NoPromptAndNoWaitWhenEitherStreamIsRedirected) {
  // Nothing is typed: a child that waited for a key would not end.
  {
    SCOPED_TRACE("standard input redirected");
    TerminalPair terminal;
    const Descriptor input(open_or_throw("/dev/null", O_RDONLY));
    const posix::ChildEnd end =
        run_child(probe_request("unguarded", input.get(), terminal.slave()));
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(terminal.read_rest(), kUnguardedReport + "<end 1><end 2>");
  }
  {
    SCOPED_TRACE("standard output redirected");
    TerminalPair terminal;
    TestDirectory directory;
    const std::string output = directory.name("output");
    const Descriptor file(open_or_throw(output, O_WRONLY | O_CREAT | O_TRUNC));
    const posix::ChildEnd end = run_child(probe_request("unguarded", terminal.slave(), file.get()));
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(read_whole_file(output), kUnguardedReport + "<end 1><end 2>");
    EXPECT_EQ(terminal.read_rest(), "");
  }
}

// Runs the probe's "files" case through the shell, which first carries out
// `setup` (a limit, closed streams), with standard output into `output`.
posix::ChildEnd run_files_case(const std::string& setup, const TestDirectory& directory,
                               const std::string& lines, const std::string& output) {
  write_whole_file(directory.name("in.txt"), "in\r\n");
  const Descriptor input(open_or_throw("/dev/null", O_RDONLY));
  const Descriptor file(open_or_throw(output, O_WRONLY | O_CREAT | O_TRUNC));
  posix::ChildRequest request;
  request.program = "/bin/sh";
  request.arguments = {"-c",
                       setup + " exec \"$0\" files \"$1\" \"$2\" \"$3\"",
                       kProbe,
                       directory.name("in.txt"),
                       directory.name("out.txt"),
                       lines};
  request.standard_input = input.get();
  request.standard_output = file.get();
  return run_child(request);
}

TEST(FailureReportTest, AWritePastTheFileSizeLimitIsDiskFull) {
  TestDirectory directory;
  const std::string output = directory.name("output");
  // One block of 512 bytes may be written; ten lines are 1,020.
  const posix::ChildEnd end = run_files_case("ulimit -f 1;", directory, "10", output);
  EXPECT_TRUE(end.exited) << "ended by signal " << end.status;
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(read_whole_file(output),
            "\r\nDisk full in line 0 of module QUENTRAX at address 7B70:0835\r\n");
  EXPECT_EQ(read_whole_file(directory.name("out.txt")).size(), 512u);
}

TEST(FailureReportTest, ClosedStandardStreamsTakeNoFileAndNoReport) {
  TestDirectory directory;
  const std::string output = directory.name("output");
  const posix::ChildEnd end = run_files_case("exec <&- >&- 2>&-;", directory, "1", output);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(read_whole_file(directory.name("out.txt")), std::string(100, 'x') + "\r\n");
  EXPECT_EQ(read_whole_file(output), "");
}

}  // namespace
}  // namespace platform
