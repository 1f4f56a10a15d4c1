/*
 * Answers --help or --version when it is the one word after the program's name, argc being 2;
 * otherwise it writes nothing and the empty result sends the caller on.
 */
#include "apps/program_info/program_info.h"

#include <string>

#include "platform/process.h"

namespace program_info {

std::optional<int> answer_help_or_version(int argc, char** argv, const About& about) {
  if (argc != 2) {
    return std::nullopt;
  }
  const std::string_view word = argv[1];
  if (word == "--help") {
    platform::write_standard_output(std::string(about.usage) + std::string(about.description));
  } else if (word == "--version") {
    platform::write_standard_output(std::string(about.name) + " " + PROGRAM_VERSION + "\n");
  } else {
    return std::nullopt;
  }
  return 0;
}

}  // namespace program_info
