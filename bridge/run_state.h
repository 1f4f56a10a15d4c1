// The record that the pass fills from its first step to its last, and the
// steps of the pass with the recovery points of its guards.
#pragma once

#include <array>

#include "platform/failure.h"
#include "platform/text.h"

namespace bridge {

using platform::Integer;
using platform::Text;

inline constexpr std::size_t kExtensionTableSize = 20;

struct RunState {
  std::array<Text, kExtensionTableSize> extension_table;
  float extension_count = 0.0F;
  Text line;  // the last line read from any file
  Text command_tail;
  Text task;
  Text baud;
  Text directory;
  Text control_file_name;
  Text result_log_name;
  Text environment_prefix;  // the environment value, then "@" and the value
  Text compression_option;
  Text mismatch_flag;
  Text port_word;
  Text system_log_path;
  Text receive_directory;
  Text current_path;
  Text transfer_direction;  // empty, "d" (send) or "u" (receive)
  Text transfer_command;
  // Work values of the invocation parsing; L carries over between its stages.
  Integer x = 0;
  Integer e = 0;
  Integer l = 0;
  platform::GuardState guard;
};

// The steps in the order the pass runs them. A guard's recovery point is the
// step at which the pass goes on after a trapped failure.
enum Step : platform::RecoveryPoint {
  kStartUp,
  kRelease,
  kReleaseRecovery,
  kBanner,
  kInvocation,
  kEnvironmentCheck,
  kPrefixAndOption,
  kFirstDeletion,
  kSecondDeletion,
  kPreparation,
  kTransfer,
  kReport,
  kReportEnd,
  kCapture,
  kCaptureRecovery,
  kFinal,
  kStepCount
};

inline constexpr platform::RecoveryPoint kGuardG1 = kReleaseRecovery;  // release script
inline constexpr platform::RecoveryPoint kGuardG2 = kSecondDeletion;   // first deletion
inline constexpr platform::RecoveryPoint kGuardG3 = kPreparation;      // deletion to report opening
inline constexpr platform::RecoveryPoint kGuardG4 = kReportEnd;        // report body
inline constexpr platform::RecoveryPoint kGuardG5 = kCaptureRecovery;  // capture script

}  // namespace bridge
