#include "platform/failure.h"

#include <gtest/gtest.h>

#include <source_location>
#include <string_view>

namespace platform {
namespace {

// The unit of this file's code locations: the 16-bit FNV-1a fold of
// "failure_test.cc". It must not change from one build to the next, or
// reports from the field could no longer be traced to their file.
constexpr std::uint16_t kThisFileUnit = 0x9B7F;

TEST(FailureMessageTest, EveryCodeOfTheTableHasItsMessage) {
  const struct {
    int code;
    std::string_view message;
  } cases[] = {
      {2, "Syntax error"},
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {9, "Subscript out of range"},
      {10, "Duplicate definition"},
      {11, "Division by zero"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {16, "String formula too complex"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {40, "Variable required"},
      {51, "Internal error"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {58, "File already exists"},
      {59, "Bad record length"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {63, "Bad record number"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {69, "Communication-buffer overflow"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {73, "Advanced feature unavailable"},
      {74, "Rename across disks"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {255, "Unprintable error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_message(static_cast<FailureCode>(c.code)), c.message) << "code " << c.code;
  }
}

TEST(FailureMessageTest, CodesOutsideTheTableAreUnprintable) {
  for (const int code : {0, 1, 3, 8, 12, 56, 60, 77, 99, 254, 256, 65535}) {
    EXPECT_EQ(failure_message(static_cast<FailureCode>(code)), "Unprintable error")
        << "code " << code;
  }
}

TEST(CodeLocationTest, UnitIsTheHashOfTheBaseNameAndPositionTheLine) {
  const auto where = std::source_location::current();
  const CodeLocation location = code_location(where);
  // The compiler hands over the whole path of this file; only its base name
  // may count, or the unit would change with the build directory.
  EXPECT_EQ(location.unit, kThisFileUnit);
  EXPECT_EQ(location.position, where.line());
}

TEST(RaiseFailureTest, CarriesTheCodeTheLineInForceAndTheCallersLocation) {
  set_line_number(1250);
  const auto where = std::source_location::current();
  try {
    raise_failure(FailureCode::kBadFileMode, where);
    FAIL() << "raise_failure returned";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, FailureCode::kBadFileMode);
    EXPECT_EQ(failure.line_number, 1250);
    EXPECT_EQ(failure.location.unit, kThisFileUnit);
    EXPECT_EQ(failure.location.position, where.line());
  }
  set_line_number(0);
  EXPECT_EQ(line_number(), 0);
}

}  // namespace
}  // namespace platform
