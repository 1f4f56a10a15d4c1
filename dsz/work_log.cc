#include "dsz/work_log.h"

#include <algorithm>

#include "dos/dos_bytes.h"
#include "dsz/path_field.h"
#include "posix/stream_files.h"

namespace dsz {
namespace {

constexpr std::size_t kCountWidth = 8;

std::string right_aligned(const std::string& text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

// A value too wide for its column shows the largest that fits: only the
// count and the path are read back.
std::string column(long long value, std::size_t width) {
  long long largest = 9;
  for (std::size_t digit = 1; digit < width; ++digit) {
    largest = largest * 10 + 9;
  }
  return right_aligned(std::to_string(std::clamp(value, 0LL, largest)), width);
}

// The leading digits of a count rounded half up to `kept` digits; a carry
// out of the first digit gives one more digit.
std::string rounded_digits(const std::string& digits, std::size_t kept) {
  std::string result = digits.substr(0, kept);
  if (digits[kept] >= '5') {
    std::size_t position = kept;
    while (position > 0 && result[position - 1] == '9') {
      result[--position] = '0';
    }
    if (position == 0) {
      result.insert(0, 1, '1');
    } else {
      ++result[position - 1];
    }
  }
  return result;
}

std::string exponent_form(long long bytes) {
  const std::string digits = std::to_string(bytes);
  int exponent = static_cast<int>(digits.size()) - 1;
  // One digit, the point and "E" with the exponent leave the rest of the
  // eight columns to the fraction.
  std::size_t fraction = kCountWidth - 3 - std::to_string(exponent).size();
  std::string mantissa = rounded_digits(digits, fraction + 1);
  if (mantissa.size() > fraction + 1) {
    ++exponent;
    fraction = kCountWidth - 3 - std::to_string(exponent).size();
    mantissa = mantissa.substr(0, fraction + 1);
  }
  while (mantissa.size() > 1 && mantissa.back() == '0') {
    mantissa.pop_back();
  }
  std::string text = mantissa.substr(0, 1);
  if (mantissa.size() > 1) {
    text += '.';
    text.append(mantissa, 1);
  }
  return text + "E" + std::to_string(exponent);
}

}  // namespace

std::string count_field(long long bytes) {
  std::string text = std::to_string(std::max(bytes, 0LL));
  if (text.size() > kCountWidth) {
    text = exponent_form(bytes);
  }
  return right_aligned(text, kCountWidth);
}

std::string work_log_line(const WorkLogEntry& entry) {
  std::string line(1, entry.letter);
  line += count_field(entry.bytes);
  // Appended piece by piece: GCC 12 takes " " + text for an overlapping copy.
  const auto add = [&line](long long value, std::size_t width, std::string_view unit) {
    line += ' ';
    line += column(value, width);
    line += unit;
  };
  add(entry.bps, 6, " bps");
  add(entry.cps, 5, " cps");
  add(entry.errors, 3, " errors");
  add(entry.flows, 2, "");
  add(entry.block_size, 4, "");
  line += ' ';
  line += field_form(entry.path);
  line += " -1";
  return line;
}

int append_work_log(posix::StreamHandle log, const std::vector<WorkLogEntry>& entries) {
  std::string lines;
  for (const WorkLogEntry& entry : entries) {
    lines += work_log_line(entry);
    lines += dos::kLineEnd;
  }
  return posix::write_stream(log, lines).system_error;
}

}  // namespace dsz
