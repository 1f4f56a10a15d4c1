#include "bridge/write_report.h"

#include "bridge/convert_separators.h"
#include "bridge/join_texts.h"
#include "platform/failure.h"
#include "platform/host_paths.h"
#include "platform/text_files.h"

namespace bridge {
namespace {

using platform::integer_from;

// The host learns of the first file only; opening it proves it is there.
void send_report(RunState& state, const VariantProfile& profile) {
  platform::open_for_reading(kReportInputFile, Text{profile.batch_list_name});
  platform::open_for_writing(kResultLogFile, state.result_log_name);
  platform::install_guard(state.guard, kGuardG4);
  platform::set_line_number(kLineSendReport);
  if (platform::at_end(kReportInputFile)) {
    return;
  }
  state.line = platform::read_line(kReportInputFile);
  platform::open_for_reading(kFirstListedFile, state.line);
  platform::close_file(kFirstListedFile);
  platform::write_line(kResultLogFile, join_texts({"Sent ", state.line, " 1"}));
}

// DSZ marks a transfer that failed with "E" in column 1 and one cut off by a
// lost carrier with "L"; neither file arrived whole.
bool is_failed_transfer(const Text& work_log_line) {
  const Text letter = platform::text_left(work_log_line, 1);
  return platform::text_equal(letter, "E") || platform::text_equal(letter, "L");
}

// One line per file DSZ received: byte count in columns 2 to 9, the path
// from column 51 to the first blank.
void receive_report(RunState& state) {
  platform::set_line_number(kLineReceiveOpen);
  platform::open_for_appending(kReportInputFile, Text{kWorkLogName});  // DSZ may have left none
  platform::close_file(kReportInputFile);
  platform::open_for_reading(kReportInputFile, Text{kWorkLogName});
  platform::open_for_writing(kResultLogFile, state.result_log_name);
  platform::install_guard(state.guard, kGuardG4);
  platform::set_line_number(kLineReceiveReport);
  while (!platform::at_end(kReportInputFile)) {
    state.line = platform::read_line(kReportInputFile);
    if (is_failed_transfer(state.line)) {
      continue;
    }
    const float count = platform::single_from_double(
        platform::number_from_text(platform::text_mid(state.line, 2, 8)));
    const Text field = platform::text_mid(state.line, 51, 50);
    const Integer blank = platform::text_find_from(1, field, " ");
    Text path = platform::text_mid(field, 1, integer_from(long{blank} - 1));
    path = convert_separators(path, platform::host_foreign_separators());
    platform::write_line(kResultLogFile,
                         join_texts({"Got ", path, platform::number_to_text(count)}));
  }
}

}  // namespace

void write_report(RunState& state, const VariantProfile& profile) {
  if (platform::text_equal(state.transfer_direction, "u")) {
    receive_report(state);
  } else {
    send_report(state, profile);
  }
  finish_report();
}

void finish_report() {
  platform::set_line_number(kLineReportEnd);
  platform::close_all_files();
}

}  // namespace bridge
