// For the text-file tests: a fresh directory to name files in, and no file
// left open in the program-wide table after a test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/text_files.h"
#include "testing/test_support.h"

namespace platform {

class TextFilesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    try {
      close_all_files();
    } catch (const Failure&) {
    }
  }

  std::string name(const std::string& relative) const { return directory_.name(relative); }
  std::filesystem::path path(const std::string& relative) const {
    return directory_.path() / relative;
  }
  void write_file(const std::string& relative, const std::string& bytes) const {
    write_whole_file(path(relative), bytes);
  }
  std::string file_bytes(const std::string& relative) const {
    return read_whole_file(path(relative));
  }

  // Every line up to the end; a cap keeps a reader that never ends from
  // hanging the test.
  static std::vector<std::string> read_all_lines(FileNumber number) {
    std::vector<std::string> lines;
    while (!at_end(number) && lines.size() < 10000) {
      lines.push_back(read_line(number));
    }
    return lines;
  }

  TestDirectory directory_;
};

}  // namespace platform
