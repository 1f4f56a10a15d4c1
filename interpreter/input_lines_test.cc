/*
 * Runs read_input_line over real files, once in a loop to the end of the input and once for a
 * single line, to see where the stream then stands.
 */
#include "interpreter/input_lines.h"

#include <gtest/gtest.h>

#include "posix/stream_files.h"
#include "testing/test_support.h"

namespace interpreter {
namespace {

std::vector<std::string> lines_of(const std::string& input) {
  platform::TestDirectory directory;
  platform::write_whole_file(directory.path() / "input", input);
  posix::OpenedStream stream =
      posix::open_stream(directory.name("input"), posix::StreamMode::kRead);
  std::vector<std::string> lines;
  // The condition tests the optional, not its text, so a blank line is collected and only nullopt
  // ends the loop.
  while (std::optional<std::string> line = read_input_line(stream.value)) {
    lines.push_back(*line);
  }
  posix::close_stream(stream.value);
  return lines;
}

TEST(ReadInputLine, EndsAtLineFeedAndDropsTheCarriageReturnBefore) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"\n", {""}},
      {"echo one\r\necho two\n", {"echo one", "echo two"}},
      {"last without end", {"last without end"}},
      {"trailing cr\r", {"trailing cr"}},
      {"a\r\rb\n", {"a\r\rb"}},
      {"\r\n\r\nx", {"", "", "x"}},
  };
  for (const auto& [input, lines] : cases) {
    EXPECT_EQ(lines_of(input), lines) << input;
  }
}

TEST(ReadInputLine, LeavesWhatFollowsTheLineUnread) {
  platform::TestDirectory directory;
  platform::write_whole_file(directory.path() / "input", "first\nrest of the input");
  posix::OpenedStream stream =
      posix::open_stream(directory.name("input"), posix::StreamMode::kRead);
  // This call may take just the six bytes of "first\n"; any read ahead would be missing from the
  // read below.
  EXPECT_EQ(read_input_line(stream.value), "first");
  char buffer[64];
  posix::StreamResult rest = posix::read_stream(stream.value, buffer);
  posix::close_stream(stream.value);
  // The buffer has no terminating null, so the count read gives the length.
  EXPECT_EQ(std::string(buffer, rest.value), "rest of the input");
}

}  // namespace
}  // namespace interpreter
