#include "dsz/run_lrzsz.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

#include "dsz/lrzsz_report.h"
#include "dsz/upload_names.h"
#include "posix/stream_files.h"

namespace dsz {
namespace {

using Clock = std::chrono::steady_clock;

// A progress line shown at most this often; the ones between are dropped.
constexpr std::chrono::milliseconds kProgressInterval{250};
// Longer than any line lrzsz prints: shown in pieces of this size.
constexpr std::size_t kLongestShown = 4096;

bool is_progress(std::string_view line) {
  return (line.starts_with("Bytes Sent:") || line.starts_with("Bytes received:")) &&
         line.find("ETA") != std::string_view::npos;
}

// Passes on each finished line unless it is a block counter or a progress
// line too soon after the last, with the CR or LF that ended it.
class OutputShower {
 public:
  explicit OutputShower(bool shown) : shown_(shown) {}

  // What one piece of output shows is written at once.
  void take(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t end = bytes.find_first_of("\r\n");
      const std::size_t length = end == std::string_view::npos ? bytes.size() : end + 1;
      line_.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
      if (end != std::string_view::npos || line_.size() >= kLongestShown) {
        show(line_);
        line_.clear();
      }
    }
    write_shown();
  }

  // True when the output ended within a line.
  bool finish() {
    show(line_);
    write_shown();
    return !line_.empty();
  }

 private:
  // The caller's names are in these lines: control bytes are shown
  // escaped, all but the CR and LF that lrzsz ends its lines with.
  void show(const std::string& line) {
    if (!shown_ || line.empty() || is_block_counter(line)) {
      return;
    }
    if (is_progress(line)) {
      const auto now = Clock::now();
      if (last_progress_ && now - *last_progress_ < kProgressInterval) {
        return;
      }
      last_progress_ = now;
    }
    std::size_t start = 0;
    for (std::size_t end = line.find_first_of("\r\n"); start < line.size();
         end = line.find_first_of("\r\n", start)) {
      end = std::min(end, line.size());
      shown_text_ += console_form(std::string_view(line).substr(start, end - start));
      if (end < line.size()) {
        shown_text_ += line[end];
      }
      start = end + 1;
    }
  }

  void write_shown() {
    if (!shown_text_.empty()) {
      posix::write_stream(posix::kStandardError, shown_text_);
      shown_text_.clear();
    }
  }

  const bool shown_;
  std::string line_;
  std::string shown_text_;  // shown, not yet written
  std::optional<Clock::time_point> last_progress_;
};

}  // namespace

LrzszRun run_lrzsz(const std::string& program, const std::vector<std::string>& arguments,
                   const LrzszLine& line, const std::string& directory,
                   LrzszReportReader::KnownNames known_names) {
  LrzszRun run;
  posix::ChildRequest request;
  request.program = program;
  request.arguments = arguments;
  request.directory = directory;
  // lrzsz's messages are read back: its translations must stay out.
  request.environment_changes = {"LC_ALL=C", "LANGUAGE"};
  OutputShower shower(!line.console_is_line);
  LrzszReportReader reader(std::move(known_names));
  const posix::RelayEnd relayed =
      posix::relay_child(request, line.port, line.limits, [&](std::string_view bytes) {
        shower.take(bytes);
        reader.take(bytes);
      });
  run.ended_within_line = shower.finish();
  run.report = reader.finish();
  if (!relayed.started) {
    run.error = std::strerror(relayed.system_error);
    return run;
  }
  run.started = true;
  run.end = relayed.end;
  run.stop = relayed.stop;
  return run;
}

}  // namespace dsz
