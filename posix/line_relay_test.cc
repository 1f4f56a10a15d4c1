#include "posix/line_relay.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "testing/child_runs.h"

namespace posix {
namespace {

using platform::TerminalPair;

using std::chrono::milliseconds;

struct RelayCase {
  std::string name;
  std::string script;  // for sh -c, its streams given by the relay
  std::string typed;   // by the caller, before the program starts
  RelayLimits limits;
  bool hung_up;  // the caller's end is gone from the start
  RelayStop stop;
  std::string on_line;   // what reached the caller, when the program ended by itself
  std::string messages;  // what the program wrote to standard error
};

void PrintTo(const RelayCase& c, std::ostream* out) {
  *out << c.name;
}

class LineRelayTest : public ::testing::TestWithParam<RelayCase> {};

TEST_P(LineRelayTest, StopsForTheReasonAndDeliversWhatTheProgramWrote) {
  const RelayCase& c = GetParam();
  TerminalPair pair;
  PortOpening opening = open_serial_port(ttyname(pair.slave()), {});
  ASSERT_NE(opening.port.handle, kInheritStream);
  pair.type(c.typed);  // on the raw line: not echoed
  if (c.hung_up) {
    close(pair.master());
  }
  ChildRequest request;
  request.program = "/bin/sh";
  request.arguments = {"-c", c.script};
  std::string messages;
  const RelayEnd end = relay_child(request, opening.port, c.limits,
                                   [&](std::string_view bytes) { messages.append(bytes); });
  close_serial_port(opening.port);
  ASSERT_TRUE(end.started) << end.system_error;
  EXPECT_EQ(end.stop, c.stop);
  EXPECT_EQ(messages, c.messages);
  if (c.stop == RelayStop::kNone) {
    EXPECT_TRUE(end.end.exited && end.end.status == 0);
    EXPECT_TRUE(end.all_sent);
    EXPECT_EQ(pair.read_rest(), c.on_line);
    EXPECT_EQ(end.to_port, static_cast<long long>(c.on_line.size()));
    EXPECT_EQ(end.from_port, static_cast<long long>(c.typed.size()));
  } else {
    EXPECT_FALSE(end.end.exited) << "the program was not stopped";
  }
}

const RelayLimits kRoomy{milliseconds{60'000}, milliseconds{60'000}};

INSTANTIATE_TEST_SUITE_P(
    Relay, LineRelayTest,
    ::testing::Values(
        // The program ends right after its last bytes, and throws away what
        // its terminal holds as lrzsz does: the caller still gets them.
        RelayCase{"BothWaysToTheLastByte",
                  "head -c 5 >/dev/null; printf done; stty sane 2>/dev/null; echo said >&2",
                  "hello", kRoomy, false, RelayStop::kNone, "done", "said\n"},
        RelayCase{"SilentLine",
                  "sleep 60",
                  "",
                  {milliseconds{60'000}, milliseconds{300}},
                  false,
                  RelayStop::kIdle,
                  "",
                  ""},
        RelayCase{"OverallLimit",
                  "while :; do printf x; sleep 0.05; done",
                  "",
                  {milliseconds{500}, milliseconds{60'000}},
                  false,
                  RelayStop::kOverall,
                  "",
                  ""},
        RelayCase{"Hangup", "sleep 60", "", kRoomy, true, RelayStop::kLineLost, "", ""}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace posix
