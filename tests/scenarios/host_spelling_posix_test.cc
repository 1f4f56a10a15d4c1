#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/scenarios/host.h"

namespace scenarios {
namespace {

// The host names its control file in the case its file system keeps; the
// tail's upper-casing must not send the pass to a directory whose name
// differs from the one named only in case. The result log goes beside the
// control file read.
TEST(HostSpelling, TheControlFileReadIsTheOneTheHostNamed) {
  for (const char* named : {"Node", "NODE"}) {
    SCOPED_TRACE(named);
    const std::string other = std::string(named) == "Node" ? "NODE" : "Node";
    Host host;
    for (const std::string& directory : {std::string(named), other}) {
      std::filesystem::create_directory(host.main_directory() + directory);
      host.write(directory + "/QUENTR01.CTL", control_file({"Send " + directory + "/FILE.TXT"}));
      host.write(directory + "/FILE.TXT", directory);
    }
    host.run(kQuentrax, "-T1 -B2400 " + std::string(named) + "/QUENTR01.CTL");
    EXPECT_EQ(host.read("@QUENTRA.LST"), lines({std::string(named) + "/FILE.TXT"}));
    EXPECT_TRUE(host.has(std::string(named) + "/QUENTR01.LOG"));
    EXPECT_FALSE(host.has(other + "/QUENTR01.LOG"));
  }
}

}  // namespace
}  // namespace scenarios
