/*
 * Runs short shell scripts in the place of an lrzsz program, each over a terminal line of its own,
 * and checks what run_lrzsz shows on the console and what it returns. run_script does the common
 * work: it points this process's standard error at a file in the test directory, runs the script,
 * puts standard error back and hands over the file's text with the result. The table of cases
 * checks the shown text byte for byte; the single tests cover a console that is the line, the
 * child's directory and locale, and programs that cannot start.
 */
#include "dsz/run_lrzsz.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/caller_line.h"
#include "testing/child_runs.h"
#include "testing/test_support.h"

namespace dsz {
namespace {

using std::chrono::milliseconds;

// Both limits are below the 120 seconds that run_script allows, so a stuck relay ends by its own
// limit first and the test sees a stop reason.
const posix::RelayLimits kRoomy{milliseconds{90'000}, milliseconds{90'000}};

// What this process writes on its standard error meanwhile: the console.
class ConsoleCapture {
 public:
  // The old standard error is duplicated before the body replaces it. After dup2, descriptor 2
  // refers to the open file by itself, so the capture does not depend on `into` living on.
  explicit ConsoleCapture(const std::string& file) : file_(file), saved_(dup(STDERR_FILENO)) {
    const platform::Descriptor into(platform::open_or_throw(file, O_WRONLY | O_CREAT | O_TRUNC));
    dup2(into.get(), STDERR_FILENO);
  }
  // Puts standard error back even when shown() was never reached.
  ~ConsoleCapture() { restore(); }
  // A copy would hold the same saved descriptor and close it a second time.
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Ends the capture before reading: what is written after the first call goes to the real
  // standard error again.
  std::string shown() {
    restore();
    return platform::read_whole_file(file_);
  }

 private:
  // The -1 marks the work as done, so the destructor's call after shown() does nothing and cannot
  // close a descriptor number that has since been reused.
  void restore() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
  }

  std::string file_;
  int saved_;
};

struct Shown {
  LrzszRun run;
  std::string console;
};

// Runs the script as the lrzsz program would run, over a line of its own.
Shown run_script(const std::string& script, bool console_is_line,
                 const platform::TestDirectory& directory) {
  platform::CallerLine line(platform::LineKind::kTerminal);
  line.start({});
  ConsoleCapture console(directory.name("console"));
  Shown shown;
  {
    // Held only for this block, so that it bounds the relay and not the reading of the console or
    // the end of the line.
    const platform::HangBound bound(milliseconds{120'000}, "lrzsz's relay");
    // The name callback answers false throughout: to the report reader no name is a known one.
    shown.run = run_lrzsz("/bin/sh", {"-c", script}, {line.port(), kRoomy, console_is_line},
                          directory.path().string(), [](std::string_view) { return false; });
  }
  shown.console = console.shown();
  line.finish();
  return shown;
}

// Lines of the given text, one each, as lrzsz ends them.
std::string repeated(const std::string& line, int times) {
  std::string all;
  for (int count = 0; count < times; ++count) {
    all += line;
  }
  return all;
}

// An empty `later` means no second write; as the last member with a default it can be left out of
// a case.
struct ConsoleCase {
  std::string name;
  std::string output;  // what the program writes on standard error, at once
  std::string shown;   // what the console shows of it
  bool ended_within_line = false;
  std::string later{};  // written a second after the output
};

// GoogleTest finds this by its name and prints a failing case with it, instead of dumping the
// struct's bytes.
void PrintTo(const ConsoleCase& c, std::ostream* out) {
  *out << c.name;
}

// Holds both marks of a progress line, the opening words and \"ETA\". The \"Bytes Sent: 2048
// BPS:2048\" lines below have no ETA, so the time limit between lines does not touch them.
const std::string kSentProgress = "Bytes Sent:   2048/  4096   BPS:2048     ETA 00:01  \r";
const std::string kReceivedProgress = "Bytes received:   2048/  4096   BPS:2048 ETA 00:01  \r";

class ConsoleTest : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleTest, ShowsWhatLrzszSaysAsTheSysopShouldSeeIt) {
  const ConsoleCase& c = GetParam();
  const platform::TestDirectory directory;
  // The bytes go through files, so the shell never has to quote or interpret control bytes.
  platform::write_whole_file(directory.path() / "output", c.output);
  // An empty file fails the script's `[ -s later ]`, which skips both the wait and the second
  // write; the closing `exit 0` gives the same status either way.
  platform::write_whole_file(directory.path() / "later", c.later);
  // One write each, so that each arrives in one piece.
  const Shown shown = run_script("cat output >&2; [ -s later ] && sleep 1 && cat later >&2; exit 0",
                                 false, directory);
  ASSERT_TRUE(shown.run.started) << shown.run.error;
  EXPECT_EQ(shown.run.stop, posix::RelayStop::kNone);
  EXPECT_EQ(shown.console, c.shown);
  EXPECT_EQ(shown.run.ended_within_line, c.ended_within_line);
}

// Progress lines are held to one in 250 ms: of 40 in a burst the first is shown and 39 are
// dropped, while two a second apart both pass. The long line of 10,001 bytes is passed on in
// pieces once 4096 or more have gathered, and they must join up unchanged.
INSTANTIATE_TEST_SUITE_P(
    Lrzsz, ConsoleTest,
    ::testing::Values(
        ConsoleCase{"LinesKeepTheirEnds", "one\ntwo\r\nthree\rfour\n", "one\ntwo\r\nthree\rfour\n"},
        ConsoleCase{"TheLastLineUnended", "one\npart", "one\npart", true},
        ConsoleCase{"ControlBytesAreEscaped", "a\x1b[31mb\x07\n", "a\\x1b[31mb\\x07\n"},
        ConsoleCase{"BlockCountersAreLeftOut", "Blocks received: 5\rdone\n", "done\n"},
        // A burst of progress lines shows the first; others are all shown.
        ConsoleCase{"ABurstOfSendProgress", "start\n" + repeated(kSentProgress, 40) + "end\n",
                    "start\n" + kSentProgress + "end\n"},
        ConsoleCase{"ABurstOfReceiveProgress", repeated(kReceivedProgress, 40), kReceivedProgress},
        ConsoleCase{"ABurstOfOtherLines", repeated("Bytes Sent: 2048 BPS:2048\r", 40),
                    repeated("Bytes Sent: 2048 BPS:2048\r", 40)},
        ConsoleCase{"ProgressASecondApart", kSentProgress, kSentProgress + kSentProgress, false,
                    kSentProgress},
        ConsoleCase{"ALineLongerThanLrzszWrites", std::string(10'000, 'a') + "\n",
                    std::string(10'000, 'a') + "\n"}),
    [](const auto& test) { return test.param.name; });

TEST(LrzszRun, ShowsNothingWhenTheConsoleIsTheLine) {
  const platform::TestDirectory directory;
  const Shown shown = run_script("echo said >&2; printf part >&2", true, directory);
  ASSERT_TRUE(shown.run.started) << shown.run.error;
  EXPECT_EQ(shown.console, "");
  // The line's state is tracked although nothing is shown: \"part\" is still waiting for its end
  // when the output stops.
  EXPECT_TRUE(shown.run.ended_within_line);
}

// lrzsz runs where it is told, with its messages in the C locale, and its
// words are read as they come.
TEST(LrzszRun, RunsInTheDirectoryInTheCLocaleAndReadsItsReport) {
  // Both variables are set to German in this process, so the child would inherit them if run_lrzsz
  // did not change its environment.
  const platform::ScopedVariable language("LANGUAGE", "de");
  const platform::ScopedVariable all("LC_ALL", "de_DE.UTF-8");
  const platform::TestDirectory directory;
  // `${LANGUAGE-none}` gives \"none\" only for a variable that is unset, not for an empty one, so
  // \"C-none\" shows LC_ALL replaced and LANGUAGE removed.
  const Shown shown = run_script(
      "echo \"$PWD ${LC_ALL}-${LANGUAGE-none}\" >&2; printf 'Receiving: a.zip\\n' >&2; exit 3",
      false, directory);
  ASSERT_TRUE(shown.run.started) << shown.run.error;
  EXPECT_EQ(shown.console, directory.path().string() + " C-none\nReceiving: a.zip\n");
  EXPECT_TRUE(shown.run.end.exited);
  // A failing program still counts as started; its status is found in `end`, and `error` is for
  // failed starts.
  EXPECT_EQ(shown.run.end.status, 3);
  // The line with the directory is shown but adds no file to the report.
  ASSERT_EQ(shown.run.report.files.size(), 1u);
  EXPECT_EQ(shown.run.report.files[0].name, "a.zip");
}

// A program that cannot start is told with the system's reason.
TEST(LrzszRun, AFailedStartSaysWhy) {
  const platform::TestDirectory directory;
  // A path that does not exist and one that exists but is a directory, which the system refuses to
  // execute, give different reasons.
  const struct {
    std::string program;
    std::string error;
  } cases[] = {
      {directory.name("missing"), "No such file or directory"},
      {directory.path().string(), "Permission denied"},
  };
  for (const auto& c : cases) {
    platform::CallerLine line(platform::LineKind::kTerminal);
    line.start({});
    const LrzszRun run =
        run_lrzsz(c.program, {}, {line.port(), kRoomy, false}, directory.path().string(),
                  [](std::string_view) { return false; });
    line.finish();
    EXPECT_FALSE(run.started) << c.program;
    EXPECT_EQ(run.error, c.error) << c.program;
  }
}

}  // namespace
}  // namespace dsz
