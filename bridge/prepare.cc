#include "bridge/prepare.h"

#include "bridge/extension_table.h"
#include "platform/failure.h"
#include "platform/text_files.h"

namespace bridge {
namespace {

void close_both() {
  platform::close_file(kControlFile);
  platform::close_file(kBatchListFile);
}

}  // namespace

Preparation prepare(RunState& state, const VariantProfile& profile) {
  platform::set_line_number(kLineControlHeader);
  platform::open_for_reading(kControlFile, state.control_file_name);
  platform::open_for_writing(kBatchListFile, Text{profile.batch_list_name});

  state.line = platform::read_line(kControlFile);
  state.port_word = platform::text_concat("port ", platform::text_mid(state.line, 6, 1));
  for (int number = 2; number <= 6; ++number) {
    state.line = platform::read_line(kControlFile);
    if (number == 5) {
      state.system_log_path = platform::text_mid(state.line, 5, 50);
    }
  }
  state.line = platform::read_line(kControlFile);
  state.receive_directory = platform::text_mid(state.line, 9, 50);
  state.line = platform::read_line(kControlFile);

  for (;;) {
    platform::set_line_number(kLineControlLine);
    if (platform::at_end(kControlFile)) {
      break;
    }
    state.line = platform::read_line(kControlFile);
    if (platform::text_equal(platform::text_left(state.line, 4), "Send")) {
      platform::set_line_number(kLineSendLine);
      state.transfer_direction = 'd';
      state.current_path = platform::text_mid(state.line, 6, 90);
      classify_path(state, state.current_path);
      platform::set_line_number(kLineBatchListLine);
      platform::write_line(kBatchListFile, state.current_path);
      continue;
    }
    if (platform::text_equal(platform::text_left(state.line, 3), "Get")) {
      // A receive names one directory; lines after it are not read.
      platform::set_line_number(kLineGetLine);
      state.transfer_direction = 'u';
      state.current_path = platform::text_mid(state.line, 5, 90);
      classify_path(state, state.current_path);
      platform::set_line_number(kLineGetTaken);
      break;
    }
    close_both();
    return Preparation::kAbandoned;
  }

  platform::set_line_number(kLinePrepared);
  close_both();
  if (platform::text_equal(state.mismatch_flag, "-m")) {
    state.compression_option = "-m";
  }
  return Preparation::kReady;
}

}  // namespace bridge
