// dsz: DSZ's transfer commands on POSIX, carried out by lrzsz.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "dsz/command_words.h"
#include "dsz/transfer.h"

namespace {

constexpr int kBadWords = 2;

std::optional<std::string> variable(const std::string& name) {
  if (const char* value = std::getenv(name.c_str())) {
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  const dsz::ParsedCommand parsed = dsz::parse_command_words(words);
  if (!parsed.command) {
    std::cerr << "dsz: " << parsed.error << "; nothing transferred\n"
              << "usage: dsz [port N] [handshake on|off|both|cts|slow] [estimate LENGTH SPEED]"
                 " [speed S]\n"
                 "           sz [-m|-Z] @LIST|FILE... | rz [-m|-Z] [DIR] | sb [-g] @LIST|FILE..."
                 " | rb [-g] [DIR]\n";
    return kBadWords;
  }
  dsz::Settings settings;
  settings.port_device = variable("DSZPORT" + std::to_string(parsed.command->port));
  settings.work_log = variable("DSZLOG");
  settings.time_limit = variable("DSZLIMIT");
  settings.program_path = variable("PATH").value_or("/usr/bin:/bin");
  return dsz::run_transfer(*parsed.command, settings);
}
