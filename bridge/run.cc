#include "bridge/run.h"

#include <iterator>
#include <string_view>

#include "bridge/check_environment.h"
#include "bridge/extension_table.h"
#include "bridge/parse_invocation.h"
#include "bridge/port_scripts.h"
#include "bridge/prepare.h"
#include "bridge/run_state.h"
#include "bridge/transfer_command.h"
#include "bridge/write_report.h"
#include "platform/failure.h"
#include "platform/pass_protection.h"
#include "platform/process.h"
#include "platform/run_sequence.h"
#include "platform/text_files.h"

namespace bridge {
namespace {

using platform::RecoveryPoint;

constexpr std::string_view kCreditLines[] = {
    "External file-transfer protocol for the bulletin-board host:",
    "it sends and receives the host's files and reports what arrived.",
};
constexpr std::string_view kDirectoryHeldLines[] = {
    "Another pass holds this directory: nothing is transferred.",
    "Each node needs a directory of its own (QUENTRAX and DSZLOG pointing into it).",
};
constexpr std::string_view kLocalSessionLine =
    "Local session (Keyboard): there is no line to transfer over.";

// Each step does its work and names the step that follows.
using StepFunction = RecoveryPoint (*)(RunState&, const VariantProfile&);

RecoveryPoint start_up(RunState& state, const VariantProfile& profile) {
  platform::set_module_name(profile.module_name);
  platform::set_line_number(kLineStartUp);
  fill_extension_table(state);
  platform::clear_screen();
  // Before any file of the directory is touched, the release script too.
  state.directory_ours = platform::claim_current_directory() == platform::DirectoryClaim::kOurs;
  platform::keep_running_through_hangups();
  platform::install_guard(state.guard, kGuardG1);
  return kRelease;
}

// The FOSSIL driver lets the port go, so that DSZ can open it.
RecoveryPoint release(RunState& state, const VariantProfile&) {
  run_script(state, Text{kReleaseScriptName});
  return kBanner;
}

RecoveryPoint release_recovery(RunState& state, const VariantProfile&) {
  return platform::resume_at(state.guard, kBanner);
}

RecoveryPoint banner(RunState& state, const VariantProfile& profile) {
  platform::remove_guard(state.guard);
  close_script();
  platform::console_write_line(Text{profile.title_line});
  for (const std::string_view line : kCreditLines) {
    platform::console_write_line(Text{line});
  }
  for (int i = 0; i < 3; ++i) {
    platform::console_write_line("");
  }
  return kInvocation;
}

RecoveryPoint invocation(RunState& state, const VariantProfile& profile) {
  parse_invocation(state, profile);
  return kDirectoryCheck;
}

RecoveryPoint directory_check(RunState& state, const VariantProfile&) {
  return state.directory_ours ? kEnvironmentCheck : kDirectoryHeld;
}

// Without the host's main directory DSZ cannot be told where the batch list
// is: the transfer is skipped, and the port is still captured again.
RecoveryPoint environment_check(RunState& state, const VariantProfile&) {
  if (check_environment(state)) {
    return kPrefixAndOption;
  }
  platform::sound_bell();
  return kCapture;
}

RecoveryPoint prefix_and_option(RunState& state, const VariantProfile&) {
  state.environment_prefix = platform::text_concat("@", state.environment_prefix);
  state.compression_option = "-m";
  return kFirstDeletion;
}

// A stale batch list or work log would be taken for this transfer's.
RecoveryPoint first_deletion(RunState& state, const VariantProfile& profile) {
  platform::install_guard(state.guard, kGuardG2);
  platform::run_command(platform::text_concat("del ", Text{profile.batch_list_name}));
  return kSecondDeletion;
}

RecoveryPoint second_deletion(RunState& state, const VariantProfile&) {
  platform::set_line_number(kLineWorkLogDeletion);
  platform::install_guard(state.guard, kGuardG3);
  platform::run_command(platform::text_concat("del ", Text{kWorkLogCommandName}));
  return kPreparation;
}

RecoveryPoint preparation(RunState& state, const VariantProfile& profile) {
  const Preparation prepared = prepare(state, profile);
  state.local_session = prepared == Preparation::kLocalSession;
  if (state.local_session) {
    platform::console_write_line(Text{kLocalSessionLine});
  }
  return prepared == Preparation::kReady ? kTransfer : kCapture;
}

RecoveryPoint transfer(RunState& state, const VariantProfile& profile) {
  build_transfer_command(state, profile);
  launch_transfer(state);
  return kReport;
}

RecoveryPoint report(RunState& state, const VariantProfile& profile) {
  write_report(state, profile);
  return kCapture;
}

RecoveryPoint report_end(RunState&, const VariantProfile&) {
  finish_report();
  return kCapture;
}

// The other pass's batch list, work log and transfer are left alone; the
// host still finds a result log, which credits nothing, and the port goes
// back to the driver: a result log that cannot be written is reported after
// the capture script, as the report's own failures are.
RecoveryPoint directory_held(RunState& state, const VariantProfile&) {
  for (const std::string_view line : kDirectoryHeldLines) {
    platform::console_write_line(Text{line});
  }
  platform::install_guard(state.guard, kGuardG4);
  platform::open_for_writing(kResultLogFile, result_log_path(state.control_file_path));
  platform::close_file(kResultLogFile);
  return kCapture;
}

// The FOSSIL driver takes the port back.
RecoveryPoint capture(RunState& state, const VariantProfile& profile) {
  platform::set_line_number(kLineCapture);
  platform::install_guard(state.guard, kGuardG5);
  run_script(state, Text{profile.capture_script_name});
  return kFinal;
}

RecoveryPoint capture_recovery(RunState& state, const VariantProfile&) {
  return platform::resume_at(state.guard, kFinal);
}

// A failure still pending ends the program here, before the append.
RecoveryPoint final_step(RunState& state, const VariantProfile&) {
  platform::remove_guard(state.guard);
  close_script();
  if (state.directory_ours && !state.local_session) {
    append_work_log(state);
  }
  platform::end_program();
}

struct StepEntry {
  Step step;
  StepFunction perform;
};

constexpr StepEntry kSteps[] = {
    {kStartUp, start_up},
    {kRelease, release},
    {kReleaseRecovery, release_recovery},
    {kBanner, banner},
    {kInvocation, invocation},
    {kDirectoryCheck, directory_check},
    {kEnvironmentCheck, environment_check},
    {kPrefixAndOption, prefix_and_option},
    {kFirstDeletion, first_deletion},
    {kSecondDeletion, second_deletion},
    {kPreparation, preparation},
    {kTransfer, transfer},
    {kReport, report},
    {kReportEnd, report_end},
    {kDirectoryHeld, directory_held},
    {kCapture, capture},
    {kCaptureRecovery, capture_recovery},
    {kFinal, final_step},
};

constexpr bool steps_in_order() {
  for (std::size_t i = 0; i < std::size(kSteps); ++i) {
    if (kSteps[i].step != static_cast<RecoveryPoint>(i)) {
      return false;
    }
  }
  return std::size(kSteps) == kStepCount;
}
static_assert(steps_in_order(), "the step table is indexed by Step");

}  // namespace

void run(const VariantProfile& profile) {
  RunState state;
  platform::run_steps(state.guard, kStartUp, kStepCount,
                      [&](RecoveryPoint step) { return kSteps[step].perform(state, profile); });
}

}  // namespace bridge
