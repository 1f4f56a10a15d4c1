#include "platform/run_sequence.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos/dos_bytes.h"
#include "platform/end_actions.h"
#include "platform/process.h"

namespace platform {
namespace {

// Made at start, so that reporting a lack of memory needs none.
const std::string kOutOfMemoryReport =
    std::string(dos::kLineEnd) + "Out of memory" + std::string(dos::kLineEnd);

std::string hex4(std::uint16_t value) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(value));
  return digits;
}

[[noreturn]] void exit_program() {
  std::fflush(nullptr);
  std::exit(0);
}

}  // namespace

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

void report_failure(const Failure& failure) {
  std::string report(dos::kLineEnd);
  report += failure_message(failure.code);
  report += " in line ";
  report += std::to_string(failure.line_number);
  report += " of module ";
  report += module_name();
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
