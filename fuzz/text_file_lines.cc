// The line reader (POSIX, where a lone LF ends a line too): a file of any
// bytes reads as lines without NUL, end marker, CR or LF, none longer than a
// text; the lines written back and read again are the same lines.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/text_files.h"
#include "testing/test_support.h"

namespace {

constexpr platform::FileNumber kFile = 1;

bool plain_line(const platform::Text& line) {
  return line.size() <= platform::kMaxTextLength &&
         line.find_first_of(std::string_view("\0\x1A\r\n", 4)) == platform::Text::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_scratch_directory();
  platform::write_whole_file("IN.TXT", fuzz::bytes_of(data, size));
  const std::vector<platform::Text> lines = fuzz::lines_of("IN.TXT");
  fuzz::require(lines.size() <= size, "no more lines than bytes");
  fuzz::require(std::all_of(lines.begin(), lines.end(), plain_line),
                "lines hold no NUL, end marker or line end");

  platform::open_for_writing(kFile, "OUT.TXT");
  platform::Text written;
  for (const platform::Text& line : lines) {
    platform::write_line(kFile, line);
    written += line + "\r\n";
  }
  platform::close_file(kFile);
  fuzz::require(platform::read_whole_file("OUT.TXT") == written, "lines are written with CR LF");
  fuzz::require(fuzz::lines_of("OUT.TXT") == lines, "lines written back read as the same lines");
  return 0;
}
