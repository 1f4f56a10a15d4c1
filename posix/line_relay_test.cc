#include "posix/line_relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "testing/caller_line.h"
#include "testing/test_support.h"

namespace posix {
namespace {

using platform::CallerLine;
using platform::CallerScript;
using platform::LineKind;
using platform::Reading;

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Below ctest's own timeout, far above any case here.
constexpr milliseconds kHangBound{120'000};
// A program that has ended is relayed to its end well within this; every
// limit of such a case lies far beyond it, so a relay that waits for a
// limit instead fails.
constexpr milliseconds kPrompt{20'000};

const RelayLimits kRoomy{milliseconds{90'000}, milliseconds{90'000}};

struct RelayCase {
  std::string name;
  std::string script;  // for sh -c, its streams given by the relay; FILE: the file's path
  CallerScript caller;
  RelayLimits limits;
  RelayStop stop;
  std::string on_line;   // what reached the caller, when the program ended by itself
  std::string messages;  // what the program wrote to standard error
  LineKind kind = LineKind::kTerminal;
  std::string file{};  // the bytes of FILE
};

void PrintTo(const RelayCase& c, std::ostream* out) {
  *out << c.name;
}

// The descriptors this process holds open.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Long texts are told by their size, not printed.
void expect_same_bytes(const std::string& seen, const std::string& wanted, const char* what) {
  if (wanted.size() > 200) {
    EXPECT_TRUE(seen == wanted) << what << ": " << seen.size() << " bytes, not " << wanted.size();
  } else {
    EXPECT_EQ(seen, wanted) << what;
  }
}

class LineRelayTest : public ::testing::TestWithParam<RelayCase> {};

TEST_P(LineRelayTest, StopsForTheReasonAndDeliversWhatTheProgramWrote) {
  const RelayCase& c = GetParam();
  signal(SIGPIPE, SIG_IGN);  // as dsz's relay meets a socket whose reader has gone
  platform::TestDirectory directory;
  std::string script = c.script;
  if (const std::size_t at = script.find("FILE"); at != std::string::npos) {
    platform::write_whole_file(directory.path() / "file", c.file);
    script.replace(at, 4, directory.name("file"));
  }
  CallerLine line(c.kind);
  line.start(c.caller);
  ChildRequest request;
  request.program = "/bin/sh";
  request.arguments = {"-c", script};
  std::string messages;
  const auto start = Clock::now();
  const double cpu_before = cpu_seconds();
  const std::size_t descriptors = open_descriptors();
  RelayEnd end;
  {
    const platform::HangBound bound(kHangBound, "the relay");
    end = relay_child(request, line.port(), c.limits,
                      [&](std::string_view bytes) { messages.append(bytes); });
  }
  const auto took = Clock::now() - start;
  const double cpu = cpu_seconds() - cpu_before;
  if (c.caller.hang_up_on.empty()) {  // else the caller closed its end meanwhile
    EXPECT_EQ(open_descriptors(), descriptors) << "the relay left descriptors open";
  }
  EXPECT_EQ(fcntl(line.port().handle, F_GETFL) & O_NONBLOCK, 0) << "the port was left non-blocking";
  const std::string on_line = line.finish();
  ASSERT_TRUE(end.started) << end.system_error;
  EXPECT_EQ(end.stop, c.stop);
  expect_same_bytes(messages, c.messages, "the messages");
  // Waiting is no work: the relay sleeps until something is ready.
  EXPECT_LT(cpu, 0.1 * std::chrono::duration<double>(took).count() + 0.1)
      << cpu << " s of processor time";
  if (c.stop == RelayStop::kNone) {
    EXPECT_TRUE(end.end.exited && end.end.status == 0);
    EXPECT_TRUE(end.all_sent);
    expect_same_bytes(on_line, c.on_line, "what reached the caller");
    EXPECT_EQ(end.to_port, static_cast<long long>(c.on_line.size()));
    EXPECT_EQ(end.from_port, static_cast<long long>(c.caller.typed.size()) + c.caller.keys);
    if (c.limits.idle >= kRoomy.idle) {
      EXPECT_LT(took, kPrompt) << "the relay waited for a limit";
    }
  } else {
    EXPECT_FALSE(end.end.exited) << "the program was not stopped";
  }
}

std::string random_bytes(std::size_t size) {
  std::mt19937 random(26);
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(random() & 0xFF);
  }
  return bytes;
}

// A program that writes 300,000 bytes and ends at once, and a caller that
// reads slowly.
RelayCase fast_writer_to_a_slow_caller(const std::string& name, LineKind kind) {
  static const std::string download = random_bytes(300'000);
  return {name, "cat FILE", {.reading = Reading::kSlowly}, kRoomy, RelayStop::kNone, download, "",
          kind, download};
}

// Stop reasons, endings, and which bytes keep a line from being idle.
INSTANTIATE_TEST_SUITE_P(
    Relay, LineRelayTest,
    ::testing::Values(
        // The program ends right after its last bytes, and throws away what
        // its terminal holds as lrzsz does: the caller still gets them.
        RelayCase{"BothWaysToTheLastByte",
                  "head -c 5 >/dev/null; printf done; stty sane 2>/dev/null; echo said >&2",
                  {.typed = "hello"},
                  kRoomy,
                  RelayStop::kNone,
                  "done",
                  "said\n"},
        RelayCase{"SilentLine",
                  "sleep 60",
                  {},
                  {milliseconds{60'000}, milliseconds{300}},
                  RelayStop::kIdle,
                  "",
                  ""},
        RelayCase{"OverallLimit",
                  "while :; do printf x; sleep 0.05; done",
                  {},
                  {milliseconds{500}, milliseconds{60'000}},
                  RelayStop::kOverall,
                  "",
                  ""},
        RelayCase{"Hangup", "sleep 60", {.hung_up = true}, kRoomy, RelayStop::kLineLost, "", ""},
        // A program that writes much and ends at once, to a caller slower
        // than it: every byte still arrives, on either kind of port.
        fast_writer_to_a_slow_caller("AFastWriterEndingAtOnceToASlowTerminal", LineKind::kTerminal),
        fast_writer_to_a_slow_caller("AFastWriterEndingAtOnceToASlowSocket", LineKind::kSocket),
        // A file standing for the port: it has nothing to give, and gets
        // what the program wrote.
        RelayCase{"AFileForThePort",
                  "sleep 1; printf done; echo said >&2",
                  {},
                  kRoomy,
                  RelayStop::kNone,
                  "done",
                  "said\n",
                  LineKind::kFile},
        // Something the program started in the background holds its streams:
        // the relay ends with the program, not at a limit.
        RelayCase{"ABackgroundChildHoldsBothStreams",
                  "sleep 60 & printf done",
                  {},
                  kRoomy,
                  RelayStop::kNone,
                  "done",
                  ""},
        RelayCase{"ABackgroundChildHoldsTheLine",
                  "sleep 60 2>/dev/null & echo said >&2; printf done",
                  {},
                  kRoomy,
                  RelayStop::kNone,
                  "done",
                  "said\n"},
        RelayCase{"ABackgroundChildHoldsTheMessages",
                  "sleep 60 >/dev/null & printf done; echo said >&2",
                  {},
                  kRoomy,
                  RelayStop::kNone,
                  "done",
                  "said\n"},
        // More messages at the end than one read takes, the pipe held.
        RelayCase{"ABackgroundChildHoldsTheMessagesAfterALongOne",
                  "sleep 60 >/dev/null & head -c 100000 /dev/zero | tr '\\0' m >&2; printf done",
                  {},
                  kRoomy,
                  RelayStop::kNone,
                  "done",
                  std::string(100'000, 'm')},
        // A caller that stops reading while the program writes on: the
        // relay is not held in a write, and the line is idle.
        RelayCase{"ACallerThatStopsReading",
                  "cat /dev/zero",
                  {.reading = Reading::kNever},
                  {milliseconds{60'000}, milliseconds{1'000}, true},
                  RelayStop::kIdle,
                  "",
                  "",
                  LineKind::kSocket},
        // What a program left when it ended is written out within the
        // limits, not for ever.
        RelayCase{"AnEndedProgramsBytesToACallerThatStopsReading",
                  "head -c 300000 /dev/zero",
                  {.reading = Reading::kNever},
                  {milliseconds{60'000}, milliseconds{1'000}, true},
                  RelayStop::kIdle,
                  "",
                  "",
                  LineKind::kSocket},
        // A receiver's retries to a caller that has gone silent do not keep
        // the line.
        RelayCase{"TheProgramsOwnBytesToASilentCaller",
                  "while :; do printf x; sleep 0.2; done",
                  {},
                  {milliseconds{60'000}, milliseconds{1'500}},
                  RelayStop::kIdle,
                  "",
                  ""},
        // While the caller receives, what the port takes keeps the line,
        // though the caller says nothing back (a streaming download).
        RelayCase{"AStreamingDownloadToACallerThatSaysNothing",
                  "i=0; while [ $i -lt 25 ]; do printf x; sleep 0.2; i=$((i+1)); done",
                  {},
                  {milliseconds{60'000}, milliseconds{3'000}, true},
                  RelayStop::kNone,
                  std::string(25, 'x'),
                  ""},
        // The caller's bytes keep the line, though the program says nothing
        // (a one-way upload), and count from the start, not from the first.
        RelayCase{"AOneWayUploadToAProgramThatSaysNothing",
                  "head -c 25 >/dev/null",
                  {.keys = 25, .key_pause = milliseconds{200}},
                  {milliseconds{60'000}, milliseconds{3'000}},
                  RelayStop::kNone,
                  "",
                  ""},
        // What the program said just before the line was lost is still
        // passed on, though more than one read's worth is waiting.
        RelayCase{"MessagesWaitingAtAHangup",
                  "head -c 300000 /dev/zero | tr '\\0' m >&2; printf go; sleep 60",
                  {.hang_up_on = "go"},
                  kRoomy,
                  RelayStop::kLineLost,
                  "",
                  std::string(300'000, 'm')},
        // Waiting for a program that writes nothing for a while is no work.
        RelayCase{"AProgramThatPauses",
                  "sleep 2; printf done",
                  {},
                  kRoomy,
                  RelayStop::kNone,
                  "done",
                  ""}),
    [](const auto& test) { return test.param.name; });

// A program that closes its streams and lingers is not waited for long:
// the relay has nothing more of it to move.
TEST(LineRelayEndTest, AProgramThatLetsGoOfItsStreamsIsNotWaitedForLong) {
  CallerLine line(LineKind::kTerminal);
  line.start({});
  ChildRequest request;
  request.program = "/bin/sh";
  request.arguments = {"-c", "printf done; exec >&- 2>&- <&-; sleep 60"};
  const auto start = Clock::now();
  RelayEnd end;
  {
    const platform::HangBound bound(kHangBound, "the relay");
    end = relay_child(request, line.port(), kRoomy, [](std::string_view) {});
  }
  const auto took = Clock::now() - start;
  EXPECT_EQ(line.finish(), "done");
  EXPECT_EQ(end.stop, RelayStop::kNone);
  EXPECT_TRUE(end.end.timed_out);
  EXPECT_LT(took, kPrompt) << "the relay waited for the program's end";
}

// A caller that types on after the program let go of its line: the relay
// is not ended by the broken pipe (dsz meets SIGPIPE at its default).
TEST(LineRelayEndTest, KeysForAProgramThatLetGoOfItsLine) {
  CallerLine line(LineKind::kTerminal);
  line.start({.keys = 5, .key_pause = milliseconds{100}});
  ChildRequest request;
  request.program = "/bin/sh";
  request.arguments = {"-c", "exec <&- >&-; sleep 1"};
  RelayEnd end;
  {
    const platform::HangBound bound(kHangBound, "the relay");
    end = relay_child(request, line.port(), kRoomy, [](std::string_view) {});
  }
  line.finish();
  EXPECT_EQ(end.stop, RelayStop::kNone);
  EXPECT_TRUE(end.end.exited && end.end.status == 0);
  EXPECT_GT(end.from_port, 0);
}

// A message that comes while the last ones are gathered is passed on a
// moment later, not when something else happens on the line.
TEST(LineRelayMessagesTest, AMessageIsPassedOnWhileTheProgramWaits) {
  CallerLine line(LineKind::kTerminal);
  line.start({});
  ChildRequest request;
  request.program = "/bin/sh";
  request.arguments = {"-c", "echo first >&2; sleep 0.005; echo second >&2; exec sleep 5"};
  const auto start = Clock::now();
  std::string messages;
  std::optional<Clock::duration> second_after;
  RelayEnd end;
  {
    const platform::HangBound bound(kHangBound, "the relay");
    end = relay_child(request, line.port(), kRoomy, [&](std::string_view bytes) {
      messages.append(bytes);
      if (!second_after && messages.find("second") != std::string::npos) {
        second_after = Clock::now() - start;
      }
    });
  }
  line.finish();
  EXPECT_EQ(messages, "first\nsecond\n");
  ASSERT_TRUE(second_after.has_value());
  EXPECT_LT(*second_after, milliseconds{2'500}) << "the message waited for the program's end";
}

[[noreturn]] void relay_until_a_stop_signal() {
  catch_stop_signals();
  CallerLine line(LineKind::kTerminal);
  line.start({});
  ChildRequest request;
  request.program = "/bin/sh";
  request.arguments = {"-c", "sleep 0.3; kill -TERM $PPID; exec sleep 60"};
  const auto start = Clock::now();
  const RelayEnd end = relay_child(request, line.port(), kRoomy, [](std::string_view) {});
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  line.finish();
  std::fprintf(stderr, "stop %d after %lld ms\n", static_cast<int>(end.stop),
               static_cast<long long>(took.count()));
  std::exit(end.stop == RelayStop::kSignal && !end.end.exited && took < milliseconds{10'000} ? 0
                                                                                             : 1);
}

// A stop signal ends the relay's wait at once, though every limit is
// minutes away: the relayed program sends it, in a process of the test's
// own, as the signal is caught for good.
TEST(LineRelayStopTest, AStopSignalEndsTheWaitAtOnce) {
  EXPECT_EXIT(relay_until_a_stop_signal(), ::testing::ExitedWithCode(0), "stop 4 after");
}

}  // namespace
}  // namespace posix
