// Failures: their codes and messages, where they were raised, and the
// module and line they are reported in.
//
// The rule of the runtime: a failure raises a Failure (raise_failure); the
// run sequence (run_sequence.h) catches it.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace platform {

enum class FailureCode : std::uint16_t {
  kSyntaxError = 2,
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kDuplicateDefinition = 10,
  kDivisionByZero = 11,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kStringFormulaTooComplex = 16,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kVariableRequired = 40,
  kInternalError = 51,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kBadRecordLength = 59,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kCommunicationBufferOverflow = 69,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kAdvancedFeatureUnavailable = 73,
  kRenameAcrossDisks = 74,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  kUnprintableError = 255,
};

// The message of a code; a code outside the table gives "Unprintable error".
std::string_view failure_message(FailureCode code);

// Unit: a stable 16-bit hash of the source file's base name; position: the line.
struct CodeLocation {
  std::uint16_t unit = 0;
  std::uint16_t position = 0;
};
CodeLocation code_location(const std::source_location& where);

struct Failure {
  FailureCode code = FailureCode::kUnprintableError;
  std::uint16_t line_number = 0;
  CodeLocation location;
};

void set_module_name(std::string_view name);  // exactly 8 characters
const std::string& module_name();
void set_line_number(std::uint16_t line_number);
std::uint16_t line_number();

// Forms the Failure with the line number in force and throws it.
[[noreturn]] void raise_failure(FailureCode code,
                                std::source_location where = std::source_location::current());

}  // namespace platform
