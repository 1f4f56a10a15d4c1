// Failures, guards with recovery points, the failure report, the run
// sequence's step loop and the end of the program.
//
// The rule of the runtime: a failure raises a Failure (raise_failure). The
// step loop catches it and asks trap_failure where to go on: the installed
// recovery point, or the report.
#pragma once

#include <cstdint>
#include <new>
#include <optional>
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

// Recovery points are step indices of the run sequence.
using RecoveryPoint = int;

struct GuardState {
  std::optional<RecoveryPoint> recovery_point;
  std::optional<Failure> pending;
};

void set_module_name(std::string_view name);  // exactly 8 characters
const std::string& module_name();
void set_line_number(std::uint16_t line_number);
std::uint16_t line_number();

// Forms the Failure with the line number in force and throws it.
[[noreturn]] void raise_failure(FailureCode code,
                                std::source_location where = std::source_location::current());

void install_guard(GuardState& guard, RecoveryPoint point);
// With a failure pending this reports it and does not return.
void remove_guard(GuardState& guard);
// Clears the pending failure; returns the place to go on at.
RecoveryPoint resume_at(GuardState& guard, RecoveryPoint place);
// A failure caught by the run sequence: trapped, it becomes pending and the
// installed recovery point is returned; otherwise the report ends the program.
RecoveryPoint trap_failure(GuardState& guard, const Failure& failure);

// The run sequence: performs the step at `first`, then each step the one
// before named, while the index is below `count`; past the steps the
// program ends. A Failure, or memory running out inside a step, goes to
// trap_failure. The out-of-memory failure is located at the caller.
template <typename PerformStep>
[[noreturn]] void run_steps(GuardState& guard, RecoveryPoint first, RecoveryPoint count,
                            PerformStep perform,
                            std::source_location where = std::source_location::current());

// Actions run at every end, in the order registered.
void add_end_action(void (*action)());

[[noreturn]] void report_failure(const Failure& failure);
[[noreturn]] void end_program();
// The program could not obtain its working memory before the first step.
[[noreturn]] void end_out_of_memory_at_start();

template <typename PerformStep>
void run_steps(GuardState& guard, RecoveryPoint first, RecoveryPoint count, PerformStep perform,
               std::source_location where) {
  RecoveryPoint step = first;
  while (step >= 0 && step < count) {
    try {
      step = perform(step);
    } catch (const Failure& failure) {
      step = trap_failure(guard, failure);
    } catch (const std::bad_alloc&) {
      step = trap_failure(guard, {FailureCode::kOutOfMemory, line_number(), code_location(where)});
    }
  }
  end_program();
}

}  // namespace platform
