/*
 * Carries what the fuzz targets share: cutting input apart, reading files back, and stopping on a
 * broken property. The scratch directory is made once and kept for the whole process, so files
 * left by one input are still there for the next.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/text_files.h"
#include "posix/files.h"
#include "testing/test_support.h"

namespace fuzz {

void require(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", property);
    // Aborting, unlike throwing, cannot be caught by a target's own handlers, and the fuzzer keeps
    // the input as a crash.
    std::abort();
  }
}

void enter_scratch_directory() {
  static const platform::TestDirectory directory;
  static const bool entered = posix::change_directory(directory.path().string()) == 0;
  if (!entered) {
    throw std::runtime_error("cannot enter " + directory.path().string());
  }
}

std::vector<std::string> pieces_of(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::string::size_type from = 0;
  // Yields one piece more than there are separators: "a||b" cut at | gives "a", "" and "b", and
  // empty text gives one empty piece.
  for (std::string::size_type cut; (cut = text.find(separator, from)) != std::string::npos;
       from = cut + 1) {
    pieces.push_back(text.substr(from, cut - from));
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

std::vector<platform::Text> lines_of(const platform::Text& name) {
  // The last file number, which the code under test leaves alone.
  constexpr platform::FileNumber kFile = 255;
  std::vector<platform::Text> lines;
  platform::open_for_reading(kFile, name);
  while (!platform::at_end(kFile)) {
    lines.push_back(platform::read_line(kFile));
  }
  platform::close_file(kFile);
  return lines;
}

}  // namespace fuzz
