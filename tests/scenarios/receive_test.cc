#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/system_file.h"
#include "tests/scenarios/host.h"

namespace scenarios {
namespace {

// One "Got" line per file that arrived: the count as the host's number text,
// the path up to the first blank of its field with the host's separator.
// Transfers that ended in an error ("E") or a lost carrier ("L") did not
// bring their file. The receive directory starts in column 9 of the header's
// line 7, whatever the eight columns before it hold.
TEST(Receive, ReportsEachFileDszReceived) {
  Host host;
  host.write("QUENTR01.CTL",
             control_file({"Get UPLOAD/*.*", "Send NOT.READ"}, {.receive = "Receive:UPLOAD/"}));
  const std::string work_log = lines({
      work_log_line('Z', "512", foreign_path("UPLOAD~B.ZIP 0 0 caller")),
      work_log_line('Z', "12345678", foreign_path("UPLOAD~BIG.ARC 0")),
      work_log_line('E', "100", foreign_path("UPLOAD~BROKEN.ZIP 3")),
      work_log_line('Z', "12 34", " no path"),
      work_log_line('L', "200", foreign_path("UPLOAD~CUT.ZIP 1")),
      work_log_line('z', "99999999", foreign_path("~~HOST~SHARE~HUGE.DAT x")),
  });
  host.write("standin-work.log", work_log);

  EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
            banner(kQuentrax) + echo_of_tail(kQuentrax));
  EXPECT_EQ(host.read("dsz-record.txt"),
            arguments_recorded("port 1 handshake on; estimate 0 2400 rz -m UPLOAD/") +
                "DSZWORK.LOG: absent\n");
  EXPECT_EQ(host.read("QUENTR01.LOG"), lines({
                                           "Got " + host_path("UPLOAD~B.ZIP") + " 512",
                                           "Got " + host_path("UPLOAD~BIG.ARC") + " 1.234568E+07",
                                           "Got  1234",
                                           "Got " + host_path("~~HOST~SHARE~HUGE.DAT") + " 1E+08",
                                       }));
  // Nothing is written to the batch list for a receive.
  EXPECT_EQ(host.read("@QUENTRA.LST"), "");
  EXPECT_EQ(host.read("SYSTEM.LOG"), "earlier entry\r\n" + work_log);
  EXPECT_EQ(host.order(), "rel1\nrel2\ndsz\ncap1\ncap2\n");
}

// DSZ left no work log: the report creates an empty one and the result log
// stays empty.
TEST(Receive, WithoutAWorkLogReportsNothing) {
  Host host;
  host.write("QUENTR01.CTL", control_file({"Get UPLOAD/B.ZIP"}));
  EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
            banner(kQuentrax) + echo_of_tail(kQuentrax));
  EXPECT_TRUE(host.has("QUENTR01.LOG"));
  EXPECT_EQ(host.read("QUENTR01.LOG"), "");
  EXPECT_TRUE(host.has("DSZWORK.LOG"));
  EXPECT_EQ(host.read("DSZWORK.LOG"), "");
}

// A work log and a batch list left from an earlier transfer are deleted
// before DSZ starts, so the old entries are not reported again.
TEST(Receive, StaleFilesAreDeletedBeforeDszStarts) {
  Host host;
  host.write("QUENTR01.CTL", control_file({"Get UPLOAD/*.*"}));
  host.write("dszwork.log", lines({work_log_line('Z', "777", "UPLOAD/OLD.ZIP 0")}));
  host.write("@QUENTRA.LST", lines({"OLD.ZIP"}));
  EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
            banner(kQuentrax) + echo_of_tail(kQuentrax));
  EXPECT_EQ(host.read("dsz-record.txt"),
            arguments_recorded("port 1 handshake on; estimate 0 2400 rz -m UPLOAD/") +
                "DSZWORK.LOG: absent\n");
  EXPECT_EQ(host.read("QUENTR01.LOG"), "");
  EXPECT_EQ(host.read("@QUENTRA.LST"), "");
}

// A line too short to hold a file field stops the report: the lines before
// it stay, the port is captured again, and the failure is reported instead
// of appending the work log.
TEST(Receive, AWorkLogLineThatCannotBeSlicedEndsTheReport) {
  Host host;
  host.write("QUENTR01.CTL", control_file({"Get UPLOAD/*.*"}));
  host.write("standin-work.log", lines({
                                     work_log_line('Z', "512", foreign_path("UPLOAD~A.ZIP 0")),
                                     "Z     300 short line",
                                     work_log_line('Z', "600", "UPLOAD/C.ZIP 0"),
                                 }));
  EXPECT_EQ(
      host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
      banner(kQuentrax) + echo_of_tail(kQuentrax) +
          lines(
              {"", "Illegal function call in line 6510 of module QUENTRAX at address UUUU:PPPP"}));
  EXPECT_EQ(host.read("QUENTR01.LOG"), lines({"Got " + host_path("UPLOAD~A.ZIP") + " 512"}));
  EXPECT_EQ(host.order(), "rel1\nrel2\ndsz\ncap1\ncap2\n");
  EXPECT_EQ(host.read("SYSTEM.LOG"), "earlier entry\r\n");
}

// With the report's failure pending, a capture script that is missing is a
// failure of its own: that one is reported, and nothing is appended.
TEST(Receive, AMissingCaptureScriptAfterAFailedReportIsReportedInstead) {
  Host host;
  std::filesystem::remove(host.main_directory() + "FOSSIL.CAP");
  host.write("QUENTR01.CTL", control_file({"Get UPLOAD/*.*"}));
  host.write("standin-work.log", lines({"Z     300 short line"}));
  EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
            banner(kQuentrax) + echo_of_tail(kQuentrax) +
                lines({"", "File not found in line 9900 of module QUENTRAX at address UUUU:PPPP"}));
  EXPECT_EQ(host.read("QUENTR01.LOG"), "");
  EXPECT_EQ(host.order(), "rel1\nrel2\ndsz\n");
  EXPECT_EQ(host.read("SYSTEM.LOG"), "earlier entry\r\n");
}

struct LineEndInPath {
  const char* name;
  std::string work_log_line;
  std::string reported;  // where an LF does not end a line
};

// Where an LF does not end a line (Windows), an LF, or the CR that may
// follow one, in the path field would split the result log's line, and the
// host would read what follows as a line of its own: the path ends there.
// Where an LF ends a line (POSIX), the work-log line ends there, with no
// blank after its path, and the report stops.
TEST(Receive, ALineEndEndsThePath) {
  std::string lf_before_field = work_log_line('Z', "512", "\rGot~FORGED.ZIP 0");
  lf_before_field[49] = '\n';
  const LineEndInPath cases[] = {
      {"LF and CR in the path",
       work_log_line('Z', "512", foreign_path("UPLOAD~A.ZIP\n\rGot~FORGED.ZIP 0")),
       "Got " + host_path("UPLOAD~A.ZIP") + " 512"},
      {"LF just before the field, CR opening it", lf_before_field, "Got  512"},
  };
  for (const LineEndInPath& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    host.write("QUENTR01.CTL", control_file({"Get UPLOAD/*.*"}));
    host.write("standin-work.log", lines({c.work_log_line}));
    const std::string console = host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL");
    if (platform::line_feed_ends_lines()) {
      EXPECT_EQ(console, banner(kQuentrax) + echo_of_tail(kQuentrax) +
                             lines({"",
                                    "Illegal function call in line 6510 of module QUENTRAX at "
                                    "address UUUU:PPPP"}));
      EXPECT_EQ(host.read("QUENTR01.LOG"), "");
    } else {
      EXPECT_EQ(console, banner(kQuentrax) + echo_of_tail(kQuentrax));
      EXPECT_EQ(host.read("QUENTR01.LOG"), lines({c.reported}));
    }
  }
}

// The path runs from column 51 to its blank however far that is: the
// receive directories of today's hosts are longer than 50 columns. A line
// with no blank after its path still stops the report.
TEST(Receive, APathIsReadToItsBlankWhateverItsLength) {
  struct Case {
    const char* name;
    std::string path;  // "~" for the separator
  };
  const Case cases[] = {
      {"49 bytes", "UPLOAD~" + std::string(42, 'a')},
      {"50 bytes", "UPLOAD~" + std::string(43, 'b')},
      {"120 bytes", "~bbs~data~" + std::string(106, 'c') + "~A.ZIP"},
      {"4095 bytes", "~bbs~" + std::string(4084, 'd') + "~A.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    host.write("QUENTR01.CTL", control_file({"Get UPLOAD/*.*"}));
    host.write("standin-work.log",
               lines({work_log_line('Z', "512", foreign_path(c.path + " 0")),
                      work_log_line('Z', "7", foreign_path("UPLOAD~B.ZIP 0"))}));
    EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
              banner(kQuentrax) + echo_of_tail(kQuentrax));
    EXPECT_EQ(host.read("QUENTR01.LOG"), lines({"Got " + host_path(c.path) + " 512",
                                                "Got " + host_path("UPLOAD~B.ZIP") + " 7"}));
  }
  Host host;
  host.write("QUENTR01.CTL", control_file({"Get UPLOAD/*.*"}));
  host.write("standin-work.log",
             lines({work_log_line('Z', "512", foreign_path("UPLOAD~A.ZIP 0")),
                    work_log_line('Z', "600", foreign_path("~bbs~" + std::string(120, 'e'))),
                    work_log_line('Z', "7", foreign_path("UPLOAD~B.ZIP 0"))}));
  EXPECT_EQ(
      host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
      banner(kQuentrax) + echo_of_tail(kQuentrax) +
          lines(
              {"", "Illegal function call in line 6510 of module QUENTRAX at address UUUU:PPPP"}));
  EXPECT_EQ(host.read("QUENTR01.LOG"), lines({"Got " + host_path("UPLOAD~A.ZIP") + " 512"}));
}

// dsz writes a path that holds blanks between double quotes: the path is
// what they enclose. A quote that nothing closes leaves the path without an
// end, and the report stops there.
TEST(Receive, APathBetweenQuotesIsReadWhole) {
  Host host;
  host.write("QUENTR01.CTL", control_file({"Get *.*"}));
  host.write("standin-work.log",
             lines({work_log_line('Z', "512", foreign_path("\"up load~B C.ZIP\" -1")),
                    work_log_line('Z', "7", foreign_path("\"up load~D.ZIP\"")),
                    work_log_line('Z', "9", foreign_path("\"up load~E.ZIP -1")),
                    work_log_line('Z', "11", foreign_path("up~F.ZIP -1"))}));
  EXPECT_EQ(
      host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
      banner(kQuentrax) + echo_of_tail(kQuentrax) +
          lines(
              {"", "Illegal function call in line 6510 of module QUENTRAX at address UUUU:PPPP"}));
  EXPECT_EQ(host.read("QUENTR01.LOG"), lines({"Got " + host_path("up load~B C.ZIP") + " 512",
                                              "Got " + host_path("up load~D.ZIP") + " 7"}));
}

}  // namespace
}  // namespace scenarios
