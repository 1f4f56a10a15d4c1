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

// Paths run to the end of their line, blanks and all, however long.
Text rest_of_line(const Text& line, platform::Integer column) {
  return platform::text_mid(line, column, platform::text_length(line));
}

// Lines that hosts of the Opus family write after the eight header lines
// (the help directory, the area's file list); nothing of them is used.
bool is_header_extra(const Text& line) {
  return platform::text_equal(platform::text_left(line, 4), "Help") ||
         platform::text_equal(platform::text_left(line, 8), "FilesBbs");
}

}  // namespace

Preparation prepare(RunState& state, const VariantProfile& profile) {
  platform::set_line_number(kLineControlHeader);
  platform::open_for_reading(kControlFile, state.control_file_name);
  platform::open_for_writing(kBatchListFile, Text{profile.batch_list_name});

  state.line = platform::read_line(kControlFile);
  if (platform::text_equal(platform::text_left(state.line, 8), "Keyboard")) {
    close_both();
    return Preparation::kLocalSession;
  }
  state.port_word = platform::text_concat("port ", platform::text_mid(state.line, 6, 1));
  for (int number = 2; number <= 6; ++number) {
    state.line = platform::read_line(kControlFile);
    if (number == 5) {
      state.system_log_path = rest_of_line(state.line, 5);
    }
  }
  state.line = platform::read_line(kControlFile);
  state.receive_directory = rest_of_line(state.line, 9);
  state.line = platform::read_line(kControlFile);

  bool in_body = false;
  for (;;) {
    platform::set_line_number(kLineControlLine);
    if (platform::at_end(kControlFile)) {
      break;
    }
    state.line = platform::read_line(kControlFile);
    if (!in_body && is_header_extra(state.line)) {
      continue;
    }
    in_body = true;
    if (platform::text_equal(platform::text_left(state.line, 4), "Send")) {
      platform::set_line_number(kLineSendLine);
      state.transfer_direction = 'd';
      state.current_path = rest_of_line(state.line, 6);
      classify_path(state, state.current_path);
      platform::set_line_number(kLineBatchListLine);
      platform::write_line(kBatchListFile, state.current_path);
      continue;
    }
    if (platform::text_equal(platform::text_left(state.line, 3), "Get")) {
      // A receive names one directory; lines after it are not read.
      platform::set_line_number(kLineGetLine);
      state.transfer_direction = 'u';
      state.current_path = rest_of_line(state.line, 5);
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
