// The words every program answers for itself: --help and --version.
#pragma once

#include <optional>
#include <string_view>

namespace program_info {

struct About {
  std::string_view name;         // as the program is installed
  std::string_view usage;        // the synopsis lines, each ended with "\n"
  std::string_view description;  // the rest of the --help text
};

// When the one argument is exactly --help or --version, writes the usage
// or "NAME VERSION" to standard output and gives the exit status 0; none
// for any other command line, which the program takes as its own.
std::optional<int> answer_help_or_version(int argc, char** argv, const About& about);

}  // namespace program_info
