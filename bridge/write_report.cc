#include "bridge/write_report.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "bridge/convert_separators.h"
#include "bridge/join_texts.h"
#include "platform/failure.h"
#include "platform/file_names.h"
#include "platform/host_paths.h"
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

// The path ends at the first blank, or before that at a CR or LF: written
// into a result log, a line end would split the host's line in two, the
// second of them a file of the work log's choosing. npos when there is none.
std::size_t path_length(const Text& field) {
  return field.find_first_of(" \r\n");
}

// Where the receive report cuts the path: its end as a position from 1, 0
// when there is none, so that the slice before it fails.
Integer path_end(const Text& field) {
  const std::size_t length = path_length(field);
  return length == Text::npos ? Integer{0} : integer_from(static_cast<long>(length) + 1);
}

// DSZ may have left none: an empty one stands for it.
void open_work_log() {
  platform::open_for_appending(kReportInputFile, Text{kWorkLogName});
  platform::close_file(kReportInputFile);
  platform::open_for_reading(kReportInputFile, Text{kWorkLogName});
}

// What follows the last separator of either convention.
Text last_component(const Text& path) {
  const Text separators = platform::host_separator() + platform::host_foreign_separators();
  const auto last = path.find_last_of(separators);
  return last == Text::npos ? path : path.substr(last + 1);
}

// How many times the work log shows each file sent whole, by the last
// component of its path (from column 51 to the path's end, the whole field
// when it has none), taken without regard to case as the host compares names.
std::unordered_map<Text, std::size_t> files_sent_whole(RunState& state) {
  std::unordered_map<Text, std::size_t> sent;
  open_work_log();
  while (!platform::at_end(kReportInputFile)) {
    state.line = platform::read_line(kReportInputFile);
    if (is_failed_transfer(state.line)) {
      continue;
    }
    const Text field = platform::text_mid(state.line, 51, platform::text_length(state.line));
    ++sent[platform::name_folded(last_component(field.substr(0, path_length(field))))];
  }
  platform::close_file(kReportInputFile);
  return sent;
}

// One line per listed file that went across whole, in the order of the
// batch list; the host compares names without regard to case, and so does
// this. Each work-log line credits one listed file.
void send_report(RunState& state, const VariantProfile& profile) {
  std::unordered_map<Text, std::size_t> sent = files_sent_whole(state);
  platform::open_for_reading(kReportInputFile, Text{profile.batch_list_name});
  platform::open_for_writing(kResultLogFile, result_log_path(state.control_file_path));
  platform::install_guard(state.guard, kGuardG4);
  platform::set_line_number(kLineSendReport);
  while (!platform::at_end(kReportInputFile)) {
    state.line = platform::read_line(kReportInputFile);
    const auto match = sent.find(platform::name_folded(last_component(state.line)));
    if (match != sent.end() && match->second > 0) {
      --match->second;
      platform::write_line(kResultLogFile, join_texts({"Sent ", state.line, " 1"}));
    }
  }
}

// One line per file DSZ received: byte count in columns 2 to 9, the path
// from column 51 to the first blank.
void receive_report(RunState& state) {
  platform::set_line_number(kLineReceiveOpen);
  open_work_log();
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
    const Text field = platform::text_mid(state.line, 51, platform::text_length(state.line));
    Text path = platform::text_mid(field, 1, integer_from(long{path_end(field)} - 1));
    path = convert_separators(path, platform::host_foreign_separators());
    platform::write_line(kResultLogFile,
                         join_texts({"Got ", path, platform::number_to_text(count)}));
  }
}

}  // namespace

Text result_log_path(const Text& control_file_name) {
  Text name = platform::resolve_existing_name(control_file_name);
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
