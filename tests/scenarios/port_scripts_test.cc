#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process_system.h"
#include "tests/scenarios/host.h"

namespace scenarios {
namespace {

const std::string kWorkLog = lines({work_log_line('z', "100", "A.TXT 0")});
// One character over the platform's longest command line.
const std::string kTooLong =
    "echo " + std::string(platform::kLongestCommand - 17, 'x') + " >> order.txt";

struct ScriptCase {
  const char* name;
  const char* release;  // null: no release script
  const char* capture;
  const char* order;
};

// A script that is missing, or a line that cannot be run as a command (over
// 124 characters), ends that script early; the run goes on and ends
// normally, the work log appended.
TEST(PortScripts, AScriptThatCannotBeRunEndsEarlyAndTheRunGoesOn) {
  const std::string release = lines({"echo rel1 >> order.txt", kTooLong, "echo rel3 >> order.txt"});
  const std::string capture = lines({"echo cap1 >> order.txt", kTooLong, "echo cap3 >> order.txt"});
  const ScriptCase cases[] = {
      {"no scripts", nullptr, nullptr, "dsz\n"},
      {"release line too long", release.c_str(), nullptr, "rel1\ndsz\n"},
      {"capture line too long", nullptr, capture.c_str(), "dsz\ncap1\n"},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    std::filesystem::remove(host.main_directory() + "FOSSIL.REL");
    std::filesystem::remove(host.main_directory() + "FOSSIL.CAP");
    if (c.release != nullptr) {
      host.write("FOSSIL.REL", c.release);
    }
    if (c.capture != nullptr) {
      host.write("FOSSIL.CAP", c.capture);
    }
    host.write("QUENTR01.CTL", control_file({"Send A.TXT"}));
    host.write("A.TXT", "contents\r\n");
    host.write("standin-work.log", kWorkLog);
    EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
              banner(kQuentrax) + echo_of_tail(kQuentrax));
    EXPECT_EQ(host.order(), c.order);
    EXPECT_EQ(host.read("QUENTR01.LOG"), "Sent A.TXT 1\r\n");
    EXPECT_EQ(host.read("SYSTEM.LOG"), "earlier entry\r\n" + kWorkLog);
  }
}

// No command runs at all: the release script ends at its first line, the
// first deletion's failure stays pending, and the second deletion's is
// reported.
TEST(PortScripts, AnInterpreterThatCannotBeStartedEndsAtTheSecondDeletion) {
  Host host;
  host.write("QUENTR01.CTL", control_file({"Send A.TXT"}));
  EXPECT_EQ(
      host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL", MainDirectory::kUpperCaseName,
               host.main_directory() + "no-such-interpreter"),
      banner(kQuentrax) + echo_of_tail(kQuentrax) +
          lines({"", "Illegal function call in line 50 of module QUENTRAX at address UUUU:PPPP"}));
  EXPECT_EQ(host.order(), "");
  EXPECT_FALSE(host.has("@QUENTRA.LST"));
}

}  // namespace
}  // namespace scenarios
