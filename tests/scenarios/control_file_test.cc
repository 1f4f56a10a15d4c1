#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/scenarios/host.h"
#include "tests/scenarios/program_run.h"

namespace scenarios {
namespace {

// Keywords are case-sensitive: "SEND" is neither a send nor a receive line.
// The transfer is abandoned; the port is still captured and the program ends
// normally.
TEST(ControlFile, ALineThatIsNeitherSendNorGetAbandonsTheTransfer) {
  Host host;
  host.write("QUENTR01.CTL", control_file({"Send A.TXT", "SEND B.TXT", "Send C.TXT"}));
  host.write("A.TXT", "contents\r\n");
  EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
            banner(kQuentrax) + echo_of_tail(kQuentrax));
  EXPECT_FALSE(host.has("dsz-record.txt"));
  EXPECT_FALSE(host.has("QUENTR01.LOG"));
  EXPECT_EQ(host.read("@QUENTRA.LST"), "A.TXT\r\n");
  EXPECT_EQ(host.order(), "rel1\nrel2\ncap1\ncap2\n");
}

// The opening is tried once more under the guard; the second failure is
// reported. Nothing after the preparation runs, not even the capture script.
TEST(ControlFile, AMissingControlFileIsReportedAfterTheSecondTry) {
  Host host;
  host.write("DSZWORK.LOG", lines({work_log_line('Z', "777", "UPLOAD/OLD.ZIP 0")}));
  host.write("@QUENTRA.LST", lines({"OLD.ZIP"}));
  EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
            banner(kQuentrax) + echo_of_tail(kQuentrax) +
                lines({"", "File not found in line 100 of module QUENTRAX at address UUUU:PPPP"}));
  EXPECT_EQ(host.order(), "rel1\nrel2\n");
  // Both deletions ran before the preparation.
  EXPECT_FALSE(host.has("DSZWORK.LOG"));
  EXPECT_FALSE(host.has("@QUENTRA.LST"));
  EXPECT_FALSE(host.has("QUENTR01.LOG"));
}

// Reading past the end sends the pass back to the opening, where the control
// file is still open.
TEST(ControlFile, AHeaderOfFewerThanEightLinesEndsInFileAlreadyOpen) {
  Host host;
  host.write("QUENTR01.CTL", lines({"Port 1", "Task 1", "Baud 2400", "Time 60", "Log SYSTEM.LOG"}));
  EXPECT_EQ(
      host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
      banner(kQuentrax) + echo_of_tail(kQuentrax) +
          lines({"", "File already open in line 100 of module QUENTRAX at address UUUU:PPPP"}));
  EXPECT_EQ(host.order(), "rel1\nrel2\n");
  EXPECT_FALSE(host.has("dsz-record.txt"));
  EXPECT_FALSE(host.has("QUENTR01.LOG"));
}

struct UncreatableResultLog {
  const char* name;
  std::initializer_list<std::string> body;
};

// The report's own files are opened before its guard is installed, so a
// result log that cannot be created sends the pass back to the control file;
// the report's input is still open there, and that is what is reported. DSZ
// has run once and the port is not captured again.
TEST(ControlFile, AResultLogThatCannotBeCreatedEndsInFileAlreadyOpen) {
  const UncreatableResultLog cases[] = {
      {"send", {"Send A.TXT"}},
      {"receive", {"Get UPLOAD/*.*"}},
  };
  for (const UncreatableResultLog& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    host.write("QUENTR01.CTL", control_file(c.body));
    host.write("A.TXT", "contents\r\n");
    std::filesystem::create_directory(host.main_directory() + "QUENTR01.LOG");
    EXPECT_EQ(
        host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
        banner(kQuentrax) + echo_of_tail(kQuentrax) +
            lines({"", "File already open in line 100 of module QUENTRAX at address UUUU:PPPP"}));
    EXPECT_EQ(host.order(), "rel1\nrel2\ndsz\n");
    EXPECT_EQ(host.read("SYSTEM.LOG"), "earlier entry\r\n");
  }
}

// Without a body there is no direction: DSZ is not named, the empty command
// gives an interpreter that reads the (empty) standard input, and the send
// report runs on the empty batch list.
TEST(ControlFile, AHeaderWithoutABodyReportsNothing) {
  Host host;
  host.write("QUENTR01.CTL", control_file({}));
  EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
            banner(kQuentrax) + echo_of_tail(kQuentrax) +
                interpreter_session_output(host.main_directory()));
  EXPECT_FALSE(host.has("dsz-record.txt"));
  EXPECT_EQ(host.read("@QUENTRA.LST"), "");
  EXPECT_TRUE(host.has("QUENTR01.LOG"));
  EXPECT_EQ(host.read("QUENTR01.LOG"), "");
  EXPECT_EQ(host.order(), "rel1\nrel2\ncap1\ncap2\n");
}

}  // namespace
}  // namespace scenarios
