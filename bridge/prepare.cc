/*
 * Turns the host's control file into the settings and batch list for a transfer. Header lines
 * count by position, body lines by their first word, until a receive line, an unknown line or the
 * end of the file. Results gather in the shared run state, and each return closes both files
 * first.
 */
#include "bridge/prepare.h"

#include "bridge/control_file.h"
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
  platform::open_for_reading(kControlFile, state.control_file_path);
  platform::open_for_writing(kBatchListFile, Text{profile.batch_list_name});

  state.line = platform::read_line(kControlFile);
  if (is_local_session(state.line)) {
    close_both();
    return Preparation::kLocalSession;
  }
  state.port_word = platform::text_concat("port ", port_number(state.line));
  for (int number = 2; number <= kHeaderLines; ++number) {
    state.line = platform::read_line(kControlFile);
    if (number == kSystemLogLine) {
      state.system_log_path = system_log_path(state.line);
    } else if (number == kUploadLine) {
      state.receive_directory = upload_directory(state.line);
    }
  }

  bool in_body = false;
  for (;;) {
    platform::set_line_number(kLineControlLine);
    // A body of send lines alone ends here; an empty body does too and still counts as ready.
    if (platform::at_end(kControlFile)) {
      break;
    }
    state.line = platform::read_line(kControlFile);
    if (!in_body && is_header_extra(state.line)) {
      continue;
    }
    // From here on a Help or FilesBbs line is no longer skipped but abandons the transfer.
    in_body = true;
    const BodyLine kind = body_line_kind(state.line);
    if (kind == BodyLine::kSend) {
      platform::set_line_number(kLineSendLine);
      state.transfer_direction = Text{kSendDirection};
      state.current_path = body_path(state.line, kind);
      classify_path(state, state.current_path);
      platform::set_line_number(kLineBatchListLine);
      platform::write_line(kBatchListFile, state.current_path);
      continue;
    }
    if (kind == BodyLine::kReceive) {
      // A receive names one directory; lines after it are not read.
      platform::set_line_number(kLineGetLine);
      state.transfer_direction = Text{kReceiveDirection};
      state.current_path = body_path(state.line, kind);
      classify_path(state, state.current_path);
      platform::set_line_number(kLineGetTaken);
      break;
    }
    close_both();
    return Preparation::kAbandoned;
  }

  platform::set_line_number(kLinePrepared);
  close_both();
  // One unlisted extension decides for the whole batch: A.TXT, B.ZIP, C.DOC leave the option at
  // "-Z", and the flag turns it back to "-m".
  if (platform::text_equal(state.mismatch_flag, "-m")) {
    state.compression_option = "-m";
  }
  return Preparation::kReady;
}

}  // namespace bridge
