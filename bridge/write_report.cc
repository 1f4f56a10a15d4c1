#include "bridge/write_report.h"

#include <string_view>

#include "bridge/convert_separators.h"
#include "bridge/join_texts.h"
#include "platform/failure.h"
#include "platform/host_paths.h"
#include "platform/text_files.h"

namespace bridge {
namespace {

using platform::integer_from;

constexpr platform::FileNumber kReportInput = 4;
constexpr platform::FileNumber kResultLog = 5;
constexpr platform::FileNumber kFirstListed = 6;
constexpr std::string_view kWorkLogName = "DSZWORK.LOG";

// The host learns of the first file only; opening it proves it is there.
void send_report(RunState& state, const VariantProfile& profile) {
  platform::open_for_reading(kReportInput, Text{profile.batch_list_name});
  platform::open_for_writing(kResultLog, state.result_log_name);
  platform::install_guard(state.guard, kGuardG4);
  platform::set_line_number(6000);
  if (platform::at_end(kReportInput)) {
    return;
  }
  state.line = platform::read_line(kReportInput);
  platform::open_for_reading(kFirstListed, state.line);
  platform::close_file(kFirstListed);
  platform::write_line(kResultLog, join_texts({"Sent ", state.line, " 1"}));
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
  platform::set_line_number(6500);
  platform::open_for_appending(kReportInput, Text{kWorkLogName});  // DSZ may have left none
  platform::close_file(kReportInput);
  platform::open_for_reading(kReportInput, Text{kWorkLogName});
  platform::open_for_writing(kResultLog, state.result_log_name);
  platform::install_guard(state.guard, kGuardG4);
  platform::set_line_number(6510);
  while (!platform::at_end(kReportInput)) {
    state.line = platform::read_line(kReportInput);
    if (is_failed_transfer(state.line)) {
      continue;
    }
    const float count = platform::single_from_double(
        platform::number_from_text(platform::text_mid(state.line, 2, 8)));
    const Text field = platform::text_mid(state.line, 51, 50);
    const Integer blank = platform::text_find_from(1, field, " ");
    Text path = platform::text_mid(field, 1, integer_from(long{blank} - 1));
    path = convert_separators(path, platform::host_foreign_separators());
    platform::write_line(kResultLog, join_texts({"Got ", path, platform::number_to_text(count)}));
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
  platform::set_line_number(7000);
  platform::close_all_files();
}

}  // namespace bridge
