#include "dsz/lrzsz_report.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_set>

namespace dsz {
namespace {

constexpr std::string_view kAnnouncements[] = {"Sending: ", "Receiving: "};
// Past any line lrzsz prints: a name is at most a path's length.
constexpr std::size_t kLongestLine = 4096 + 64;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void skip_blanks(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
}

std::optional<long long> take_number(std::string_view& text) {
  skip_blanks(text);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{}) {
    return std::nullopt;
  }
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

bool take_word(std::string_view& text, std::string_view word) {
  skip_blanks(text);
  if (!starts_with(text, word)) {
    return false;
  }
  text.remove_prefix(word.size());
  return true;
}

struct Count {
  long long bytes = 0;
  long long total = -1;
  long long cps = 0;
  bool closing = false;
};

// "  1024/  20000   BPS:7430739 ETA 00:00" or "  20000   BPS:24665122";
// the closing form has no ETA.
std::optional<Count> read_count(std::string_view text) {
  Count count;
  const std::optional<long long> bytes = take_number(text);
  if (!bytes) {
    return std::nullopt;
  }
  count.bytes = *bytes;
  if (take_word(text, "/")) {
    const std::optional<long long> total = take_number(text);
    if (!total) {
      return std::nullopt;
    }
    count.total = *total;
  }
  if (!take_word(text, "BPS:")) {
    return std::nullopt;
  }
  count.cps = take_number(text).value_or(0);
  count.closing = !take_word(text, "ETA");
  return count;
}

// "rz: NAME removed." and "sz: skipped: NAME" carry the program's name.
std::string_view without_program_name(std::string_view line) {
  for (const std::string_view program : {"sz: ", "sb: ", "rz: ", "rb: "}) {
    if (starts_with(line, program)) {
      return line.substr(program.size());
    }
  }
  return {};
}

// A name lrzsz announces is printed as it stands, line breaks and all. When
// one of the known names follows the announcement and the line ends right
// after it, the line runs to there; the longest such name wins. Returns the
// length of the line so found, 0 for none.
std::size_t known_name_at(std::string_view line, const LrzszReportReader::KnownNames& is_known) {
  std::size_t prefix = 0;
  for (const std::string_view announcement : kAnnouncements) {
    if (starts_with(line, announcement)) {
      prefix = announcement.size();
    }
  }
  if (prefix == 0) {
    return 0;
  }
  const std::string_view rest = line.substr(prefix);
  for (std::size_t end = rest.size(); end > 0; --end) {
    const bool ends_there = end == rest.size() || rest[end] == '\r' || rest[end] == '\n';
    if (ends_there && is_known(rest.substr(0, end))) {
      return prefix + end;
    }
  }
  return 0;
}

// Bytes lrzsz skipped while it looked for a header (a caller's first reply
// cut by its purge) are echoed without a line end, in front of what it says
// next: a run without blanks, which no message of its own is. Such a run
// glued to an announcement is dropped.
void drop_echoed_noise(std::string_view& rest) {
  const std::size_t blank = rest.find_first_of(" \r\n");
  if (blank == std::string_view::npos || rest[blank] != ' ') {
    return;
  }
  for (const std::string_view announcement : kAnnouncements) {
    const std::string_view word = announcement.substr(0, announcement.size() - 1);
    if (blank > word.size() && rest.substr(blank - word.size(), word.size()) == word) {
      rest.remove_prefix(blank - word.size());
      return;
    }
  }
}

class ReportReader {
 public:
  void read(std::string_view line) {
    // These two may follow other text on the same line ("rz waiting to
    // receive.file exists, skipped: a", "... ETA 00:00  Retry 0: TIMEOUT").
    for (std::size_t at = line.find(kRetry); at != std::string_view::npos;
         at = line.find(kRetry, at + 1)) {
      if (FileReport* file = current()) {
        ++file->retries;
      }
    }
    // An announcement first: the name it holds may hold any other words.
    if (starts_with(line, kAnnouncements[0]) || starts_with(line, kAnnouncements[1])) {
      std::string name(line.substr(line.find(": ") + 2));
      if (!name.empty()) {  // Ymodem ends its batch with an empty name
        begin_file(std::move(name));
      }
    } else if (const std::size_t at = line.find(kExists); at != std::string_view::npos) {
      begin_file(std::string(line.substr(at + kExists.size()))).skipped = true;
      current_ = kNone;
    } else if (starts_with(line, "Bytes Sent:") || starts_with(line, "Bytes received:")) {
      count(line.substr(line.find(':') + 1));
    } else if (starts_with(line, "Transfer complete")) {
      report_.transfer_complete = true;
    } else {
      program_message(without_program_name(line));
    }
  }

  LrzszReport take() { return std::move(report_); }

 private:
  static constexpr std::string_view kRetry = "Retry ";
  static constexpr std::string_view kExists = "file exists, skipped: ";
  static constexpr std::string_view kCannotOpen = "cannot open ";
  static constexpr std::string_view kNotAFile = "is not a file: ";
  static constexpr std::string_view kRemoved = " removed.";
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  FileReport* current() { return current_ == kNone ? nullptr : &report_.files[current_]; }

  FileReport& begin_file(std::string name) {
    current_ = report_.files.size();
    report_.files.push_back(FileReport{});
    report_.files.back().name = std::move(name);
    return report_.files.back();
  }

  void count(std::string_view text) {
    const std::optional<Count> count = read_count(text);
    FileReport* file = current();
    if (file == nullptr || !count) {
      return;
    }
    file->bytes = count->bytes;
    file->cps = count->cps;
    if (count->total >= 0) {
      file->total = count->total;
    }
    file->closed = file->closed || count->closing;
  }

  // A sender names a file it cannot open as it was given, and never begins
  // sending it: "cannot open NAME: REASON", "is not a file: NAME".
  void unreadable(std::string_view name) {
    begin_file(std::string(name)).unreadable = true;
    current_ = kNone;
  }

  void program_message(std::string_view message) {
    if (starts_with(message, "skipped: ")) {
      if (FileReport* file = current()) {
        file->skipped = true;
      }
    } else if (starts_with(message, kCannotOpen)) {
      const std::string_view rest = message.substr(kCannotOpen.size());
      unreadable(rest.substr(0, rest.rfind(": ")));
    } else if (starts_with(message, kNotAFile)) {
      unreadable(message.substr(kNotAFile.size()));
    } else if (message.size() > kRemoved.size() &&
               message.substr(message.size() - kRemoved.size()) == kRemoved) {
      const std::string_view name = message.substr(0, message.size() - kRemoved.size());
      for (FileReport& file : report_.files) {
        if (file.name == name) {
          file.removed = true;
        }
      }
    }
  }

  LrzszReport report_;
  std::size_t current_ = kNone;
};

}  // namespace

struct LrzszReportReader::Lines {
  ReportReader reader;
};

LrzszReportReader::LrzszReportReader(KnownNames known_names)
    : lines_(std::make_unique<Lines>()), known_names_(std::move(known_names)) {}

LrzszReportReader::~LrzszReportReader() = default;

void LrzszReportReader::take(std::string_view bytes) {
  pending_.append(bytes);
  read_lines(false);
}

LrzszReport LrzszReportReader::finish() {
  read_lines(true);
  return lines_->reader.take();
}

void LrzszReportReader::read_lines(bool at_end) {
  std::string_view rest = pending_;
  while (!rest.empty()) {
    drop_echoed_noise(rest);
    std::size_t end = rest.find_first_of("\r\n");
    if (starts_with(rest, kAnnouncements[0]) || starts_with(rest, kAnnouncements[1])) {
      // A name may hold line breaks: the line is told only once the longest
      // name could have been read.
      if (!at_end && rest.size() < kLongestLine) {
        break;
      }
      if (const std::size_t name_length = known_name_at(rest, known_names_)) {
        end = name_length;
      }
    } else if (end == std::string_view::npos && !at_end && rest.size() < kLongestLine) {
      break;
    }
    end = std::min({end, rest.size(), kLongestLine});
    lines_->reader.read(rest.substr(0, end));
    // A line too long for lrzsz's is cut, not ended: nothing of it is lost.
    const bool at_break = end < rest.size() && (rest[end] == '\r' || rest[end] == '\n');
    rest.remove_prefix(end + (at_break ? 1 : 0));
  }
  pending_.erase(0, pending_.size() - rest.size());
}

LrzszReport read_lrzsz_report(std::string_view output,
                              const std::vector<std::string>& known_names) {
  const std::unordered_set<std::string> names(known_names.begin(), known_names.end());
  LrzszReportReader reader(
      [&](std::string_view name) { return names.contains(std::string(name)); });
  reader.take(output);
  return reader.finish();
}

bool is_block_counter(std::string_view line) {
  return starts_with(line, "Blocks received:") ||
         starts_with(line, "Ymodem sectors/kbytes sent:") ||
         starts_with(line, "Xmodem sectors/kbytes sent:");
}

}  // namespace dsz
