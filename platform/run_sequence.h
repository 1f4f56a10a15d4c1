// The run sequence: guards with recovery points, the step loop, the failure
// report and the end of the program. It stands above the console, where the
// report is written.
//
// A Failure raised inside a step (failure.h) is caught by the step loop,
// which asks trap_failure where to go on: the installed recovery point, or
// the report, which ends the program.
#pragma once

#include <new>
#include <optional>
#include <source_location>

#include "platform/failure.h"

namespace platform {

// Recovery points are step indices of the run sequence.
using RecoveryPoint = int;

struct GuardState {
  std::optional<RecoveryPoint> recovery_point;
  std::optional<Failure> pending;
};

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
