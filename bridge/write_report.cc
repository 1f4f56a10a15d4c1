#include "bridge/write_report.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "bridge/convert_separators.h"
#include "bridge/join_texts.h"
#include "dos/file_names.h"
#include "platform/failure.h"
#include "platform/host_paths.h"
#include "platform/node_setup.h"
#include "platform/run_sequence.h"
#include "platform/text_files.h"

namespace bridge {
namespace {

using platform::integer_from;

// DSZ marks a transfer that failed with "E" in column 1 and one cut off by a
// lost carrier with "L"; neither file arrived whole.
bool is_failed_transfer(const Text& work_log_line) {
  const Text letter = platform::text_left(work_log_line, 1);
  return platform::text_equal(letter, "E") || platform::text_equal(letter, "L");
}

// Where the path lies in the field that starts at column 51: a path in
// double quotes (a path holding blanks, as dsz writes it) runs to the
// closing quote, any other to the first blank, or before that to a CR or LF:
// written into a result log, a line end would split the host's line in two,
// the second of them a file of the work log's choosing. `length` is npos
// when nothing ends the path.
struct PathPlace {
  std::size_t start = 0;
  std::size_t length = Text::npos;
};

PathPlace path_place(const Text& field) {
  if (field.starts_with('"')) {
    const std::size_t close = field.find_first_of("\"\r\n", 1);
    if (close == Text::npos || field[close] != '"') {
      return {1, Text::npos};
    }
    return {1, close - 1};
  }
  return {0, field.find_first_of(" \r\n")};
}

// The work log's file field, from column 51.
Text file_field(const Text& work_log_line) {
  return platform::text_mid(work_log_line, 51, platform::text_length(work_log_line));
}

// What follows the last separator of either convention, as the system names
// the file it opens.
Text last_component(const Text& path) {
  const Text separators = platform::host_separator() + platform::host_foreign_separators();
  const auto last = path.find_last_of(separators);
  return platform::component_as_named(last == Text::npos ? path : path.substr(last + 1));
}

// How many times the work log shows each file sent whole, by the last
// component of its path read to its end (to the end of the field when
// nothing ends it), taken without regard to case as the host compares
// names. A line without a file names none.
std::unordered_map<Text, std::size_t> files_sent_whole(RunState& state) {
  std::unordered_map<Text, std::size_t> sent;
  platform::open_for_reading(kSendWorkLogFile, Text{kWorkLogName});
  while (!platform::at_end(kSendWorkLogFile)) {
    state.line = platform::read_line(kSendWorkLogFile);
    if (is_failed_transfer(state.line)) {
      continue;
    }
    const Text field = file_field(state.line);
    const PathPlace place = path_place(field);
    const Text name =
        last_component(field.substr(std::min(place.start, field.size()), place.length));
    if (!name.empty()) {
      ++sent[dos::name_folded(name)];
    }
  }
  platform::close_file(kSendWorkLogFile);
  return sent;
}

// One line per listed file that went across whole, in the order of the
// batch list; the host compares names without regard to case, and so does
// this. Each work-log line credits one listed file. The work log is read
// under the report's guard, and only when DSZ left one: a work log that
// cannot be read stops the report, never the transfer.
void send_report(RunState& state, const VariantProfile& profile) {
  platform::open_for_reading(kReportInputFile, Text{profile.batch_list_name});
  platform::open_for_writing(kResultLogFile, result_log_path(state.control_file_path));
  platform::install_guard(state.guard, kGuardG4);
  platform::set_line_number(kLineSendReport);
  if (!platform::file_present(Text{kWorkLogName})) {
    return;
  }
  std::unordered_map<Text, std::size_t> sent = files_sent_whole(state);
  while (!platform::at_end(kReportInputFile)) {
    state.line = platform::read_line(kReportInputFile);
    const auto match = sent.find(dos::name_folded(last_component(state.line)));
    if (match != sent.end() && match->second > 0) {
      --match->second;
      platform::write_line(kResultLogFile, join_texts({"Sent ", state.line, " 1"}));
    }
  }
}

// One line per file DSZ received: byte count in columns 2 to 9, the path
// from column 51 to its end. DSZ may have left no work log: an empty one
// stands for it.
void receive_report(RunState& state) {
  platform::set_line_number(kLineReceiveOpen);
  platform::open_for_appending(kReportInputFile, Text{kWorkLogName});
  platform::close_file(kReportInputFile);
  platform::open_for_reading(kReportInputFile, Text{kWorkLogName});
  platform::open_for_writing(kResultLogFile, result_log_path(state.control_file_path));
  platform::install_guard(state.guard, kGuardG4);
  platform::set_line_number(kLineReceiveReport);
  while (!platform::at_end(kReportInputFile)) {
    state.line = platform::read_line(kReportInputFile);
    if (is_failed_transfer(state.line)) {
      continue;
    }
    const float count = platform::single_from_double(
        platform::number_from_text(platform::text_mid(state.line, 2, 8)));
    const Text field = file_field(state.line);
    const PathPlace place = path_place(field);
    // Nothing ends the path: the count -1 makes the slice fail.
    const long length = place.length == Text::npos ? -1 : static_cast<long>(place.length);
    Text path = platform::text_mid(field, integer_from(static_cast<long>(place.start) + 1),
                                   integer_from(length));
    path = convert_separators(path, platform::host_foreign_separators());
    platform::write_line(kResultLogFile,
                         join_texts({"Got ", path, platform::number_to_text(count)}));
  }
}

}  // namespace

Text result_log_path(const Text& control_file_name) {
  Text name = dos::resolve_existing_name(control_file_name);
  constexpr std::string_view kExtension = "LOG";
  if (name.size() < kExtension.size()) {
    return Text{kExtension};
  }
  const std::size_t start = name.size() - kExtension.size();
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    const char replaced = name[start + i];
    const bool lower = replaced >= 'a' && replaced <= 'z';
    name[start + i] = lower ? static_cast<char>(kExtension[i] - 'A' + 'a') : kExtension[i];
  }
  return name;
}

void write_report(RunState& state, const VariantProfile& profile) {
  if (receives(state)) {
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
