#include "platform/run_sequence.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

Failure failure_with(FailureCode code, std::uint16_t line) {
  return {code, line, {1, 2}};
}

// The paths of the guard state that do not end the program; those that do
// are run in a child process by the report tests.
TEST(GuardStateTest, TrapOnlyWithARecoveryPointAndNothingPending) {
  GuardState guard;
  install_guard(guard, 4);
  EXPECT_EQ(trap_failure(guard, failure_with(FailureCode::kFileNotFound, 1500)), 4);
  ASSERT_TRUE(guard.pending.has_value());
  EXPECT_EQ(guard.pending->code, FailureCode::kFileNotFound);
  EXPECT_EQ(guard.pending->line_number, 1500);

  // Installing a new point while handling keeps the pending failure.
  install_guard(guard, 6);
  EXPECT_EQ(guard.recovery_point, 6);
  ASSERT_TRUE(guard.pending.has_value());
  EXPECT_EQ(guard.pending->code, FailureCode::kFileNotFound);

  // resume_at clears it and keeps the point, so the next failure is
  // trapped again.
  EXPECT_EQ(resume_at(guard, 7), 7);
  EXPECT_FALSE(guard.pending.has_value());
  EXPECT_EQ(guard.recovery_point, 6);
  EXPECT_EQ(trap_failure(guard, failure_with(FailureCode::kOverflow, 1530)), 6);
  ASSERT_TRUE(guard.pending.has_value());
  EXPECT_EQ(guard.pending->code, FailureCode::kOverflow);
  EXPECT_EQ(guard.pending->line_number, 1530);
}

TEST(GuardStateTest, RemovingWithNothingPendingOnlyRemovesThePoint) {
  GuardState guard;
  install_guard(guard, 2);
  remove_guard(guard);
  EXPECT_FALSE(guard.recovery_point.has_value());
  EXPECT_FALSE(guard.pending.has_value());
}

}  // namespace
}  // namespace platform
