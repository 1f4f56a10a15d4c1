#include "bridge/control_file.h"

namespace bridge {
namespace {

Text rest_of_line(const Text& line, platform::Integer column) {
  // The whole line's length is more than can remain, so the slice reaches the end.
  return platform::text_mid(line, column, platform::text_length(line));
}

bool starts_with(const Text& line, const Text& word) {
  return platform::text_equal(
      platform::text_left(line, static_cast<platform::Integer>(word.size())), word);
}

// Blanks that pad the line past the 50 columns the field once had are
// dropped: a padded line gives the command line it always gave, which on
// Windows must stay within 124 characters. Blanks within those columns stay.
Text header_path(const Text& line, platform::Integer column) {
  constexpr std::size_t kFieldColumns = 50;
  Text path = rest_of_line(line, column);
  while (path.size() > kFieldColumns && path.back() == ' ') {
    path.pop_back();
  }
  return path;
}

}  // namespace

bool is_local_session(const Text& first_line) {
  return starts_with(first_line, "Keyboard");
}

Text port_number(const Text& first_line) {
  // One character only: "Port 12" gives "1".
  return platform::text_mid(first_line, 6, 1);
}

Text system_log_path(const Text& line) {
  return header_path(line, 5);
}

Text upload_directory(const Text& line) {
  return header_path(line, 9);
}

bool is_header_extra(const Text& line) {
  return starts_with(line, "Help") || starts_with(line, "FilesBbs");
}

BodyLine body_line_kind(const Text& line) {
  if (starts_with(line, "Send")) {
    return BodyLine::kSend;
  }
  if (starts_with(line, "Get")) {
    return BodyLine::kReceive;
  }
  return BodyLine::kOther;
}

Text body_path(const Text& line, BodyLine kind) {
  // The path starts after the word and one blank: column 6 for "Send X", column 5 for "Get X".
  return rest_of_line(line, kind == BodyLine::kSend ? 6 : 5);
}

}  // namespace bridge
