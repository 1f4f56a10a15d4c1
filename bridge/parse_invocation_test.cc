#include "bridge/parse_invocation.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/failure.h"
#include "platform/process.h"
#include "profiles/profiles.h"

namespace bridge {
namespace {

// The host's command line as one argument, so the tail is exactly this text.
RunState parse(const std::string& tail, const VariantProfile& profile) {
  std::string program = "quentrax";
  std::string argument = tail;
  char* argv[] = {program.data(), argument.data()};
  platform::set_program_arguments(2, argv);
  platform::set_line_number(0);  // as start-up leaves it
  RunState state;
  parse_invocation(state, profile);
  return state;
}

struct ParsedTail {
  const char* tail;
  const char* task;
  const char* baud;
  const char* directory;
  const char* control_file;
  const char* result_log;
};

TEST(ParseInvocation, TakesTheTailApart) {
  const ParsedTail cases[] = {
      {"-T1 -B2400 c:\\opus\\quentr01.ctl", "1", "2400", "C:\\OPUS\\", "C:\\OPUS\\QUENTR01.CTL",
       "C:\\OPUS\\QUENTR01.LOG"},
      {"  -t2  -b300 /srv/bbs/quentr7.ctl ", "2", "300", "/SRV/BBS/", "/SRV/BBS/QUENTR7.CTL",
       "/SRV/BBS/QUENTR7.LOG"},
      // One word: no directory, the whole tail names the control file.
      {"QUENTR01.CTL", "", "", "", "QUENTR01.CTL", "QUENTR01.LOG"},
      // Options in any order, with other words between them.
      {"-B9600 NODE3 -T12 C:\\BBS\\QUENTR02.CTL", "12", "9600", "C:\\BBS\\",
       "C:\\BBS\\QUENTR02.CTL", "C:\\BBS\\QUENTR02.LOG"},
      // The first occurrence counts, also inside another word.
      {"X-T5 -T6 -B1200 -B2400 QUENTR01.CTL", "5", "1200", "", "QUENTR01.CTL", "QUENTR01.LOG"},
      // The marker right after the blank leaves the directory empty.
      {"-T1 -B2400 QUENTR01.CTL", "1", "2400", "", "QUENTR01.CTL", "QUENTR01.LOG"},
      // The first marker after the last blank ends the directory.
      {"-T1 -B2400 /QUENTR/QUENTR01.CTL", "1", "2400", "/", "/QUENTR/QUENTR01.CTL",
       "/QUENTR/QUENTR01.LOG"},
      // The last three characters make way for LOG, whatever they were.
      {"-T1 -B2400 C:\\OPUS\\QUENTR01", "1", "2400", "C:\\OPUS\\", "C:\\OPUS\\QUENTR01",
       "C:\\OPUS\\QUENTLOG"},
  };
  for (const ParsedTail& c : cases) {
    SCOPED_TRACE(c.tail);
    const RunState state = parse(c.tail, profiles::kQuentrax);
    EXPECT_EQ(state.task, c.task);
    EXPECT_EQ(state.baud, c.baud);
    EXPECT_EQ(state.directory, c.directory);
    EXPECT_EQ(state.control_file_name, c.control_file);
    EXPECT_EQ(state.result_log_name, c.result_log);
  }
}

TEST(ParseInvocation, SeeksTheProfilesMarker) {
  const RunState state = parse("-T3 -B19200 C:\\OPUS\\TORMAV03.CTL", profiles::kTormavel);
  EXPECT_EQ(state.directory, "C:\\OPUS\\");
  EXPECT_EQ(state.result_log_name, "C:\\OPUS\\TORMAV03.LOG");
}

struct FailingTail {
  const char* tail;
  std::uint16_t line_number;
};

TEST(ParseInvocation, FailsWhereTheSlicingFails) {
  const FailingTail cases[] = {
      {"-T1", 0},                                // no blank after the task
      {"-T1 -B2400", 1},                         // no blank after the speed
      {"-T1 C:\\A-B\\QUENTR01.CTL", 1},          // "-B" inside the last word
      {"-T1 -B2400 C:\\OPUS\\TORMAV01.CTL", 2},  // the other program's marker
      {"AB", 4},                                 // too short for the result-log name
      {"", 4},
  };
  for (const FailingTail& c : cases) {
    SCOPED_TRACE(c.tail);
    try {
      parse(c.tail, profiles::kQuentrax);
      ADD_FAILURE() << "no failure";
    } catch (const platform::Failure& failure) {
      EXPECT_EQ(failure.code, platform::FailureCode::kIllegalFunctionCall);
      EXPECT_EQ(failure.line_number, c.line_number);
    }
  }
}

}  // namespace
}  // namespace bridge
