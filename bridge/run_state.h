// The record that the pass fills from its first step to its last, the steps
// of the pass with the recovery points of its guards, and the pass's fixed
// tables: its file numbers, the line numbers a failure report names, and the
// names of the files it does not take from the host.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/run_sequence.h"
#include "platform/text.h"
#include "platform/text_files.h"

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
  Text control_file_name;  // as the tail shows it
  // The control file as the host wrote its name, which the pass opens: the
  // tail's upper-casing loses which of two names differing in case it meant.
  Text control_file_path;
  Text result_log_name;
  Text environment_prefix;  // the environment value, then "@" and the value
  Text compression_option;
  Text mismatch_flag;
  Text port_word;
  Text system_log_path;
  Text receive_directory;
  Text current_path;
  Text transfer_direction;  // empty, kSendDirection or kReceiveDirection
  Text transfer_command;
  // False when another pass holds the current directory: this pass then
  // touches none of the files it shares with that one.
  bool directory_ours = true;
  // A local session (Keyboard) names no system log: nothing is appended.
  bool local_session = false;
  // Work values of the invocation parsing; L carries over between its stages.
  Integer x = 0;
  Integer e = 0;
  Integer l = 0;
  platform::GuardState guard;
};

// The direction a body line of the control file asks for, as the pass keeps
// it: any other text is no transfer.
inline constexpr std::string_view kSendDirection = "d";
inline constexpr std::string_view kReceiveDirection = "u";
inline bool sends(const RunState& state) {
  return platform::text_equal(state.transfer_direction, Text{kSendDirection});
}
inline bool receives(const RunState& state) {
  return platform::text_equal(state.transfer_direction, Text{kReceiveDirection});
}

// The steps in the order the pass runs them. A guard's recovery point is the
// step at which the pass goes on after a trapped failure.
enum Step : platform::RecoveryPoint {
  kStartUp,
  kRelease,
  kReleaseRecovery,
  kBanner,
  kInvocation,
  kDirectoryCheck,
  kEnvironmentCheck,
  kPrefixAndOption,
  kFirstDeletion,
  kSecondDeletion,
  kPreparation,
  kTransfer,
  kReport,
  kReportEnd,
  kDirectoryHeld,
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

// A number holds one open file at a time. Number 4 serves one file after
// another, each closed before the next is opened.
inline constexpr platform::FileNumber kControlFile = 3;  // the host's control file (read)
inline constexpr platform::FileNumber kScriptFile = 4;   // a port script (read)
inline constexpr platform::FileNumber kBatchListFile = kScriptFile;  // written, read in the report
inline constexpr platform::FileNumber kReportInputFile = kScriptFile;  // the report's input
inline constexpr platform::FileNumber kResultLogFile = 5;              // the result log (written)
// The work log, read in the send report while the batch list is open.
inline constexpr platform::FileNumber kSendWorkLogFile = 6;

// The line numbers a failure report names; each holds from where it is set
// until the next one is.
inline constexpr std::uint16_t kLineStartUp = 0;           // start-up, banner, command tail
inline constexpr std::uint16_t kLineSpeed = 1;             // taking the -B option
inline constexpr std::uint16_t kLineDirectory = 2;         // the directory before the marker
inline constexpr std::uint16_t kLineControlName = 4;       // control file and result log names
inline constexpr std::uint16_t kLineWorkLogDeletion = 50;  // deleting the work log
inline constexpr std::uint16_t kLineControlHeader = 100;   // opening, the control file's header
inline constexpr std::uint16_t kLineControlLine = 1250;    // reading the next control line
inline constexpr std::uint16_t kLineGetLine = 1500;        // a Get line's receive directory
inline constexpr std::uint16_t kLineGetTaken = 1530;       // the receive directory taken
inline constexpr std::uint16_t kLineSendLine = 1600;       // a Send line's path
inline constexpr std::uint16_t kLineBatchListLine = 1700;  // writing the path to the batch list
inline constexpr std::uint16_t kLinePrepared = 5000;       // control file and batch list closed
inline constexpr std::uint16_t kLineSendReport = 6000;     // the send report
inline constexpr std::uint16_t kLineReceiveOpen = 6500;    // opening the work log for the report
inline constexpr std::uint16_t kLineReceiveReport = 6510;  // the receive report's lines
inline constexpr std::uint16_t kLineReportEnd = 7000;      // closing every file after the report
inline constexpr std::uint16_t kLineCapture = 9900;        // capture script; separator conversion

// DSZ's work log as the pass opens it, and as the interpreter's commands
// name it (the interpreter matches names without regard to case).
inline constexpr std::string_view kWorkLogName = "DSZWORK.LOG";
inline constexpr std::string_view kWorkLogCommandName = "dszwork.log";
// The script that has the serial-port driver let the port go.
inline constexpr std::string_view kReleaseScriptName = "FOSSIL.REL";

}  // namespace bridge
