#include "platform/failure.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/dos_bytes.h"
#include "platform/process.h"

namespace platform {
namespace {

struct FailureText {
  FailureCode code;
  std::string_view message;
};

constexpr FailureText kMessages[] = {
    {FailureCode::kSyntaxError, "Syntax error"},
    {FailureCode::kIllegalFunctionCall, "Illegal function call"},
    {FailureCode::kOverflow, "Overflow"},
    {FailureCode::kOutOfMemory, "Out of memory"},
    {FailureCode::kSubscriptOutOfRange, "Subscript out of range"},
    {FailureCode::kDuplicateDefinition, "Duplicate definition"},
    {FailureCode::kDivisionByZero, "Division by zero"},
    {FailureCode::kTypeMismatch, "Type mismatch"},
    {FailureCode::kOutOfStringSpace, "Out of string space"},
    {FailureCode::kStringFormulaTooComplex, "String formula too complex"},
    {FailureCode::kDeviceTimeout, "Device timeout"},
    {FailureCode::kDeviceFault, "Device fault"},
    {FailureCode::kOutOfPaper, "Out of paper"},
    {FailureCode::kVariableRequired, "Variable required"},
    {FailureCode::kInternalError, "Internal error"},
    {FailureCode::kBadFileNameOrNumber, "Bad file name or number"},
    {FailureCode::kFileNotFound, "File not found"},
    {FailureCode::kBadFileMode, "Bad file mode"},
    {FailureCode::kFileAlreadyOpen, "File already open"},
    {FailureCode::kDeviceIoError, "Device I/O error"},
    {FailureCode::kFileAlreadyExists, "File already exists"},
    {FailureCode::kBadRecordLength, "Bad record length"},
    {FailureCode::kDiskFull, "Disk full"},
    {FailureCode::kInputPastEndOfFile, "Input past end of file"},
    {FailureCode::kBadRecordNumber, "Bad record number"},
    {FailureCode::kBadFileName, "Bad file name"},
    {FailureCode::kTooManyFiles, "Too many files"},
    {FailureCode::kDeviceUnavailable, "Device unavailable"},
    {FailureCode::kCommunicationBufferOverflow, "Communication-buffer overflow"},
    {FailureCode::kPermissionDenied, "Permission denied"},
    {FailureCode::kDiskNotReady, "Disk not ready"},
    {FailureCode::kDiskMediaError, "Disk-media error"},
    {FailureCode::kAdvancedFeatureUnavailable, "Advanced feature unavailable"},
    {FailureCode::kRenameAcrossDisks, "Rename across disks"},
    {FailureCode::kPathFileAccessError, "Path/File access error"},
    {FailureCode::kPathNotFound, "Path not found"},
    {FailureCode::kUnprintableError, "Unprintable error"},
};

// Made at start, so that reporting a lack of memory needs none.
const std::string kOutOfMemoryReport =
    std::string(dos::kLineEnd) + "Out of memory" + std::string(dos::kLineEnd);

std::string g_module_name;
std::uint16_t g_line_number = 0;

std::vector<void (*)()>& end_actions() {
  static std::vector<void (*)()> actions;
  return actions;
}

// FNV-1a over the bytes, folded to 16 bits: the same value on every build
// and machine for the same file name.
std::uint16_t name_hash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char byte : name) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
}

std::string_view base_name(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string hex4(std::uint16_t value) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(value));
  return digits;
}

// Each action is taken off the list before it runs, so an action that fails
// cannot run twice when the end it causes runs the list again. A failure
// inside an action is handed to on_failure (or dropped when it is null)
// and the remaining actions still run.
void run_end_actions(void (*on_failure)(const Failure&)) {
  auto& actions = end_actions();
  while (!actions.empty()) {
    const auto action = actions.front();
    actions.erase(actions.begin());
    try {
      action();
    } catch (const Failure& failure) {
      if (on_failure != nullptr) {
        on_failure(failure);
      }
    }
  }
}

[[noreturn]] void exit_program() {
  std::fflush(nullptr);
  std::exit(0);
}

}  // namespace

std::string_view failure_message(FailureCode code) {
  for (const auto& entry : kMessages) {
    if (entry.code == code) {
      return entry.message;
    }
  }
  return "Unprintable error";
}

CodeLocation code_location(const std::source_location& where) {
  return {name_hash(base_name(where.file_name())), static_cast<std::uint16_t>(where.line())};
}

void set_module_name(std::string_view name) {
  g_module_name = name;
}

const std::string& module_name() {
  return g_module_name;
}

void set_line_number(std::uint16_t line_number) {
  g_line_number = line_number;
}

std::uint16_t line_number() {
  return g_line_number;
}

void raise_failure(FailureCode code, std::source_location where) {
  throw Failure{code, g_line_number, code_location(where)};
}

void install_guard(GuardState& guard, RecoveryPoint point) {
  guard.recovery_point = point;
}

void remove_guard(GuardState& guard) {
  guard.recovery_point.reset();
  if (guard.pending) {
    report_failure(*guard.pending);
  }
}

RecoveryPoint resume_at(GuardState& guard, RecoveryPoint place) {
  guard.pending.reset();
  return place;
}

RecoveryPoint trap_failure(GuardState& guard, const Failure& failure) {
  if (!guard.recovery_point || guard.pending) {
    report_failure(failure);
  }
  guard.pending = failure;
  return *guard.recovery_point;
}

void add_end_action(void (*action)()) {
  end_actions().push_back(action);
}

void report_failure(const Failure& failure) {
  std::string report(dos::kLineEnd);
  report += failure_message(failure.code);
  report += " in line ";
  report += std::to_string(failure.line_number);
  report += " of module ";
  report += g_module_name;
  report += " at address ";
  report += hex4(failure.location.unit);
  report += ":";
  report += hex4(failure.location.position);
  report += dos::kLineEnd;
  write_standard_output(report);
  // The report names one failure; a later one while closing up is dropped.
  run_end_actions(nullptr);
  const std::chrono::seconds limit = key_wait_limit();
  if (limit.count() > 0 && console_is_interactive()) {
    write_standard_output(std::string(dos::kLineEnd) + "Hit any key to return to system");
    wait_for_key(limit);
    write_standard_output(std::string(dos::kLineEnd));
  }
  exit_program();
}

void end_program() {
  // A file that cannot be written out at the end is reported, not lost in
  // silence.
  run_end_actions(report_failure);
  exit_program();
}

void end_out_of_memory_at_start() {
  write_standard_output(kOutOfMemoryReport);
  run_end_actions(nullptr);
  exit_program();
}

}  // namespace platform
