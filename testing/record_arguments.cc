// Stands in for the command interpreter in tests: writes the name it was
// started by and its arguments (testing/argument_record.h), the name first,
// since the tests tell by it which interpreter was started, to the file
// named by RECORD_ARGUMENTS_TO, and then writes RECORD_ARGUMENTS_SAY to
// standard output (no line end added).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "testing/argument_record.h"

int main(int argc, char** argv) {
  if (const char* record = std::getenv("RECORD_ARGUMENTS_TO")) {
    std::FILE* file = std::fopen(record, "wb");
    if (file == nullptr) {
      return 2;
    }
    const std::string bytes =
        platform::argument_record(std::span(argv, static_cast<std::size_t>(argc)));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
      return 2;
    }
  }
  if (const char* say = std::getenv("RECORD_ARGUMENTS_SAY")) {
    std::fwrite(say, 1, std::strlen(say), stdout);
  }
  return 0;
}
