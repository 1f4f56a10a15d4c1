#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/pass_protection.h"
#include "tests/scenarios/host.h"

namespace scenarios {
namespace {

// Another pass holds the directory (here the test itself, for the rest of
// its run): the program leaves that pass's files alone, says why, writes
// its own result log empty, and runs the port scripts.
TEST(DirectoryClaim, APassInAHeldDirectoryTouchesNoSharedFile) {
  Host host;
  host.write("QUENTR01.CTL", control_file({"Send A.TXT"}));
  host.write("A.TXT", "a");
  host.write("@QUENTRA.LST", "OTHER.ZIP\r\n");
  host.write("DSZWORK.LOG", lines({work_log_line('z', "5", "OTHER.ZIP -1")}));
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(host.main_directory());
  ASSERT_EQ(platform::claim_current_directory(), platform::DirectoryClaim::kOurs);
  std::filesystem::current_path(saved);

  EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
            banner(kQuentrax) + echo_of_tail(kQuentrax) +
                lines({"Another pass holds this directory: nothing is transferred.",
                       "Each node needs a directory of its own (QUENTRAX and DSZLOG pointing "
                       "into it)."}));
  EXPECT_TRUE(host.has("QUENTR01.LOG"));
  EXPECT_EQ(host.read("QUENTR01.LOG"), "");
  EXPECT_FALSE(host.has("dsz-record.txt"));
  EXPECT_EQ(host.read("@QUENTRA.LST"), "OTHER.ZIP\r\n");
  EXPECT_EQ(host.read("DSZWORK.LOG"), lines({work_log_line('z', "5", "OTHER.ZIP -1")}));
  EXPECT_EQ(host.read("SYSTEM.LOG"), "earlier entry\r\n");
  EXPECT_EQ(host.order(), "rel1\nrel2\ncap1\ncap2\n");
}

// The held pass's empty result log cannot be made (its directory is
// missing): the port scripts run all the same, and the failure is reported
// after them, as a failed report's is.
TEST(DirectoryClaim, AHeldPassThatCannotWriteItsResultLogStillRunsBothScripts) {
  Host host;
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(host.main_directory());
  ASSERT_EQ(platform::claim_current_directory(), platform::DirectoryClaim::kOurs);
  std::filesystem::current_path(saved);

  EXPECT_EQ(
      host.run(kQuentrax, "-T1 -B2400 GONE/QUENTR01.CTL"),
      banner(kQuentrax) +
          lines({"-T1 -B2400 GONE/QUENTR01.CTL", "Tasknumber 1", "Baud 2400", "Directory GONE/",
                 "Ctl File GONE/QUENTR01.CTL", "Log File GONE/QUENTR01.LOG", "",
                 "Another pass holds this directory: nothing is transferred.",
                 std::string("Each node needs a directory of its own (QUENTRAX and DSZLOG "
                             "pointing into it)."),
                 "", "Path not found in line 4 of module QUENTRAX at address UUUU:PPPP"}));
  EXPECT_EQ(host.order(), "rel1\nrel2\ncap1\ncap2\n");
  EXPECT_EQ(host.read("SYSTEM.LOG"), "earlier entry\r\n");
}

}  // namespace
}  // namespace scenarios
