#include "platform/pass_protection.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/test_support.h"

namespace platform {
namespace {

// Runs the test's steps with the directory as the current one.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& directory)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~InDirectory() { std::filesystem::current_path(saved_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

// The claims stay for the rest of the test program, as for a pass.
TEST(DirectoryClaim, TheFirstClaimHoldsTheDirectoryAgainstEveryLaterOne) {
  TestDirectory held;
  TestDirectory other;
  {
    const InDirectory inside(held.path());
    ASSERT_EQ(claim_current_directory(), DirectoryClaim::kOurs);
    EXPECT_EQ(claim_current_directory(), DirectoryClaim::kHeldByAnotherPass);
    EXPECT_EQ(claim_current_directory(), DirectoryClaim::kHeldByAnotherPass);
  }
  const InDirectory inside(other.path());
  EXPECT_EQ(claim_current_directory(), DirectoryClaim::kOurs);
}

}  // namespace
}  // namespace platform
