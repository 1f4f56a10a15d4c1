#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "dos/file_names.h"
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

long long size_of(const std::string& directory) {
  struct stat facts;
  return ::stat(directory.c_str(), &facts) == 0 ? static_cast<long long>(facts.st_size) : -1;
}

// In a host directory so big that the names not found as written are
// looked for spelling by spelling, a port script is found in any case of
// letters, also one that appears or goes during the pass (the release
// script writes or deletes the capture script).
TEST(HostSpelling, ScriptsInABigDirectoryAreFoundAsTheyAreWhenLookedFor) {
  const struct {
    const char* name;
    const char* capture_before;  // null: none
    const char* release_line;
    const char* order;
  } cases[] = {
      {"written", nullptr, "type capture.txt > fossil.CAP", "rel1\ndsz\ncap1\n"},
      {"deleted", "fOSSIL.cap", "del FOSSIL.CAP", "rel1\ndsz\n"},
      {"kept", "fOSSIL.cap", "rem", "rel1\ndsz\ncap1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    std::filesystem::remove(host.main_directory() + "FOSSIL.REL");
    std::filesystem::remove(host.main_directory() + "FOSSIL.CAP");
    for (int file = 0; !dos::few_spellings("Fossil.cap", size_of(host.main_directory())); ++file) {
      host.write("F" + std::to_string(file) + std::string(60, '_') + ".ZIP", "");
    }
    host.write("Fossil.Rel", lines({"echo rel1 >> order.txt", c.release_line}));
    host.write("capture.txt", lines({"echo cap1 >> order.txt"}));
    if (c.capture_before != nullptr) {
      host.write(c.capture_before, lines({"echo cap1 >> order.txt"}));
    }
    host.write("QUENTR01.CTL", control_file({"Send A.TXT"}));
    host.write("A.TXT", "contents\r\n");
    host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL");
    EXPECT_EQ(host.order(), c.order);
  }
}

}  // namespace
}  // namespace scenarios
