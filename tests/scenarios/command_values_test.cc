#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/process_system.h"
#include "tests/scenarios/host.h"

namespace scenarios {
namespace {

struct RefusedTransfer {
  const char* name;
  Header header;
  std::string baud;
  std::string echoed;
  std::string body = "Get UPLOAD/*.*";
};

// A transfer command that cannot be run is tried once more from the opening
// of the control file; the second refusal is reported. DSZ never starts and
// the port is not captured again.
TEST(TransferCommand, ACommandThatCannotBeRunIsReportedAfterTheSecondTry) {
  // The command is 50 characters and the baud: over the longest command
  // line by one, or more where that is short.
  const std::string long_baud(std::max<std::size_t>(90, platform::kLongestCommand - 49), '9');
  const RefusedTransfer cases[] = {
      // Over the longest command line. The baud passes column 80 after its
      // label.
      {"over-long",
       {},
       long_baud,
       lines({"-T1 -B" + long_baud + " QUENTR01.CTL", "Tasknumber 1", "Baud ", long_baud,
              "Directory ", "Ctl File QUENTR01.CTL", "Log File QUENTR01.LOG", ""})},
      // Values the interpreter would act on.
      {"pipe in the receive directory",
       {.receive = "Upload  UPLOAD|del *.*"},
       "2400",
       echo_of_tail(kQuentrax, "2400")},
      {"redirection as the port", {.port = "Port <"}, "2400", echo_of_tail(kQuentrax, "2400")},
      {"command separator in the baud", {}, "2400&DEL", echo_of_tail(kQuentrax, "2400&DEL")},
      // Values a POSIX shell given as the interpreter would act on.
      {"shell command separator in the receive directory",
       {.receive = "Upload  UPLOAD/;touch X;"},
       "2400",
       echo_of_tail(kQuentrax, "2400")},
      {"shell expansion in the baud", {}, "2400$(ID)", echo_of_tail(kQuentrax, "2400$(ID)")},
      {"shell command substitution as the port",
       {.port = "Port `"},
       "2400",
       echo_of_tail(kQuentrax, "2400")},
      {"tab in the receive directory",
       {.receive = "Upload  UP\tLOAD/"},
       "2400",
       echo_of_tail(kQuentrax, "2400")},
      // A send is checked the same, its port and baud.
      {"redirection as the port of a send",
       {.port = "Port >"},
       "2400",
       echo_of_tail(kQuentrax, "2400"),
       "Send A.TXT"},
      {"command separator in the baud of a send",
       {},
       "2400|DEL",
       echo_of_tail(kQuentrax, "2400|DEL"),
       "Send A.TXT"},
  };
  for (const RefusedTransfer& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    host.write("QUENTR01.CTL", control_file({c.body}, c.header));
    host.write("A.TXT", "contents\r\n");
    EXPECT_EQ(host.run(kQuentrax, "-T1 -B" + c.baud + " QUENTR01.CTL"),
              banner(kQuentrax) + c.echoed +
                  lines({"",
                         "Illegal function call in line 5000 of module QUENTRAX at address "
                         "UUUU:PPPP"}));
    EXPECT_FALSE(host.has("dsz-record.txt"));
    EXPECT_FALSE(host.has("QUENTR01.LOG"));
    EXPECT_EQ(host.order(), "rel1\nrel2\n");
  }
}

// A system log path the interpreter would act on: everything up to the
// append runs, the append is refused and reported.
TEST(WorkLogAppend, ASystemLogPathWithARedirectionIsRefused) {
  Host host;
  host.write("QUENTR01.CTL",
             control_file({"Get UPLOAD/*.*"}, {.system_log = "Log SYSTEM.LOG>COPY"}));
  host.write("standin-work.log",
             lines({work_log_line('Z', "512", foreign_path("UPLOAD~B.ZIP 0"))}));
  EXPECT_EQ(
      host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
      banner(kQuentrax) + echo_of_tail(kQuentrax, "2400") +
          lines(
              {"", "Illegal function call in line 9900 of module QUENTRAX at address UUUU:PPPP"}));
  EXPECT_EQ(host.read("QUENTR01.LOG"), lines({"Got " + host_path("UPLOAD~B.ZIP") + " 512"}));
  EXPECT_EQ(host.order(), "rel1\nrel2\ndsz\ncap1\ncap2\n");
  EXPECT_EQ(host.read("SYSTEM.LOG"), "earlier entry\r\n");
  EXPECT_FALSE(host.has("COPY"));
}

}  // namespace
}  // namespace scenarios
