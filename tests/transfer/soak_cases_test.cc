// Sessions the soak (scripts/soak) found at fault, each kept as a test of
// its own; the comment names the case that found it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_support.h"
#include "tests/transfer/transfer_fixture.h"

namespace transfer_tests {
namespace {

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

}  // namespace
}  // namespace transfer_tests
