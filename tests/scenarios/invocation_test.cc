#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/scenarios/host.h"

namespace scenarios {
namespace {

// Without the host's main directory the transfer is skipped: the advice, the
// bell, then the capture script and the append. The deletions do not run.
TEST(Invocation, AMissingMainDirectoryGivesAdviceAndTheBell) {
  Host host;
  host.write("QUENTR01.CTL", control_file({"Send A.TXT"}));
  host.write("@QUENTRA.LST", lines({"OLD.ZIP"}));
  EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL", MainDirectory::kMissing),
            banner(kQuentrax) +
                lines({"-T1 -B2400 QUENTR01.CTL", "Tasknumber 1", "Baud 2400", "Directory ",
                       "Ctl File QUENTR01.CTL", "Log File QUENTR01.LOG", "",
                       "set QUENTRAX=????????? is missing from the Dos Environment table",
                       "Please add the set quentrax=path to your Dos environment",
                       "the word 'path' is the name of your opus main directory",
                       "Example:  set quentrax=c:\\opus\\"}) +
                "\x07");
  EXPECT_EQ(host.order(), "rel1\nrel2\ncap1\ncap2\n");
  EXPECT_EQ(host.read("@QUENTRA.LST"), "OLD.ZIP\r\n");
  EXPECT_FALSE(host.has("dsz-record.txt"));
  EXPECT_FALSE(host.has("QUENTR01.LOG"));
  EXPECT_EQ(host.read("SYSTEM.LOG"), "earlier entry\r\n");
}

struct MarkerCase {
  const Deliverable* deliverable;
  const char* tail;
};

// The other program's control file: its marker is not found after the last
// blank, and the slicing of the directory fails.
TEST(Invocation, TheOtherProgramsMarkerFailsInLineTwo) {
  const MarkerCase cases[] = {
      {&kQuentrax, "-T1 -B2400 TORMAV01.CTL"},
      {&kTormavel, "-T1 -B2400 QUENTR01.CTL"},
  };
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.tail);
    Host host;
    EXPECT_EQ(
        host.run(*c.deliverable, c.tail),
        banner(*c.deliverable) + lines({c.tail, "",
                                        std::string("Illegal function call in line 2 of module ") +
                                            c.deliverable->module_name + " at address UUUU:PPPP"}));
    EXPECT_EQ(host.order(), "rel1\nrel2\n");
  }
}

// A value that would pass column 80 after its label starts a line of its
// own. The tail is upper-cased; the names still find the lower-case files,
// and the result log takes the case of the control file found.
TEST(Invocation, LongNamesMoveToALineOfTheirOwn) {
  const std::string directory =
      "a-host-directory-whose-name-is-long-enough-to-pass-the-end-of-the-line/";
  const std::string shown =
      "A-HOST-DIRECTORY-WHOSE-NAME-IS-LONG-ENOUGH-TO-PASS-THE-END-OF-THE-LINE/";
  Host host;
  std::filesystem::create_directory(host.main_directory() + directory);
  host.write(directory + "quentr01.ctl", control_file({"Send A.TXT"}));
  host.write("A.TXT", "contents\r\n");
  host.write("standin-work.log", lines({work_log_line('z', "10", "A.TXT -1")}));
  const std::string tail = "-T1 -B2400 " + shown + "QUENTR01.CTL";
  EXPECT_EQ(host.run(kQuentrax, "-t1 -b2400 " + directory + "quentr01.ctl"),
            banner(kQuentrax) +
                lines({tail, "Tasknumber 1", "Baud 2400", "Directory ", shown, "Ctl File ",
                       shown + "QUENTR01.CTL", "Log File ", shown + "QUENTR01.LOG", ""}));
  EXPECT_EQ(host.read(directory + "quentr01.log"), "Sent A.TXT 1\r\n");
}

}  // namespace
}  // namespace scenarios
