// Sessions the soak (scripts/soak) found at fault, each kept as a test of
// its own; the comment names the case that found it.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "tests/transfer/transfer_fixture.h"

namespace transfer_tests {
namespace {

using platform::write_whole_file;
using SoakCaseTest = TransferTest;

// Case 17714844362055956453: a caller's name of 255 bytes does not fit
// Ymodem's block 0, and lrzsz's sb sends the first 128 bytes of it with no
// NUL and no length. The file went in as 102 bytes and was credited as 128
// (its last block's padding) under the cut name; now the batch ends there,
// what came before it is credited, and nothing of the cut file is kept.
TEST_F(SoakCaseTest, AYmodemUploadWhoseNameSbCutIsNeitherKeptNorCredited) {
  const std::string long_name = std::string(251, 'n') + ".txt";
  make_files(caller(), {{"first.txt", 100}, {long_name, 102}});
  write_control_file("TORMAV01.CTL", {"Get *.*"});
  EXPECT_EQ(run({"sb", "-f", "first.txt", long_name}, program(kTormavel, "TORMAV01.CTL")), 0)
      << host_errors();
  EXPECT_EQ(host_file("TORMAV01.LOG"), lines({"Got UPLOAD/first.txt 100"}))
      << host_file("DSZWORK.LOG");
  std::vector<std::string> uploads;
  for (const auto& entry : fs::directory_iterator(host() / "UPLOAD")) {
    uploads.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(uploads, std::vector<std::string>{"first.txt"});
  expect_same_files(caller(), host() / "UPLOAD", {{"first.txt", 100}});
}

// A file system of its own for the upload area, left with `room` bytes;
// none where this account may not mount one.
class SmallUploadArea {
 public:
  SmallUploadArea(const fs::path& area, long long room) : area_(area) {
    mounted_ = geteuid() == 0 && mount("quentrax-test", area.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                                       "size=8m,mode=0755") == 0;
    if (mounted_) {
      struct statvfs facts {};
      statvfs(area.c_str(), &facts);
      const auto free_bytes =
          static_cast<long long>(facts.f_bavail) * static_cast<long long>(facts.f_frsize);
      write_whole_file(area / "filler",
                       std::string(static_cast<std::size_t>(free_bytes - room), '\0'));
    }
  }
  ~SmallUploadArea() {
    if (mounted_) {
      umount2(area_.c_str(), MNT_DETACH);
    }
  }
  SmallUploadArea(const SmallUploadArea&) = delete;
  SmallUploadArea& operator=(const SmallUploadArea&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path area_;
  bool mounted_ = false;
};

// Case 11392832895901425010 (and 15149768804603315822 beside other nodes):
// the upload area fills up during a Zmodem upload. rz counts the whole file
// over the line and ends well, but the disk took only what fitted, and the
// file was credited with the count of what lay there. Now it is removed and
// not credited, and the empty files around it still are.
TEST_F(SoakCaseTest, AZmodemUploadCutByAFullDiskIsNotCredited) {
  const SmallUploadArea area(host() / "UPLOAD", 16 * 1024);
  if (!area.mounted()) {
    GTEST_SKIP() << "a file system of its own needs root";
  }
  make_files(caller(), {{"notes.doc", 0}, {"game.zip", 32869}, {"data.bin", 0}});
  write_control_file("QUENTR01.CTL", {"Get *.*"});
  EXPECT_EQ(run({"sz", "notes.doc", "game.zip", "data.bin"}, program(kQuentrax, "QUENTR01.CTL")), 0)
      << host_errors();
  EXPECT_EQ(host_file("QUENTR01.LOG"), lines({"Got UPLOAD/notes.doc 0", "Got UPLOAD/data.bin 0"}))
      << host_file("DSZWORK.LOG");
  std::vector<std::string> uploads;
  for (const auto& entry : fs::directory_iterator(host() / "UPLOAD")) {
    uploads.push_back(entry.path().filename().string());
  }
  std::sort(uploads.begin(), uploads.end());
  EXPECT_EQ(uploads, (std::vector<std::string>{"data.bin", "filler", "notes.doc"}));
  expect_same_files(caller(), host() / "UPLOAD", {{"notes.doc", 0}, {"data.bin", 0}});
  EXPECT_NE(host_errors().find("game.zip: 32869 bytes came,"), std::string::npos) << host_errors();
}

}  // namespace
}  // namespace transfer_tests
