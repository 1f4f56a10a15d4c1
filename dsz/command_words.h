// DSZ's command line, as the interpreter hands it over in words:
//   port N  handshake on|off|both|cts|slow  estimate LENGTH [SPEED]  speed S
// in any order, then one transfer:
//   sz [options] @LIST|FILE ...   rz [options] [DIR]
//   sb [-g] @LIST|FILE ...        rb [-g] [DIR]
// A trailing ";" on a setting word is ignored ("handshake on;").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dsz/option_table.h"

namespace dsz {

enum class Handshake { kUnchanged, kOn, kOff, kBoth, kCts, kSlow };

struct TransferCommand {
  long port = 1;  // DSZ's default port
  Handshake handshake = Handshake::kUnchanged;
  long estimate_length = 0;  // bytes; 0 when not told
  long estimate_speed = 0;   // bits per second; 0 when not told
  std::optional<long> speed;
  const TransferWord* transfer = nullptr;
  std::vector<const OptionRule*> options;  // in the order given
  // Sends: files and @lists; receives: at most one directory.
  std::vector<std::string> names;
};

struct ParsedCommand {
  std::optional<TransferCommand> command;
  std::string error;  // why there is none, for standard error
};

ParsedCommand parse_command_words(const std::vector<std::string>& words);

}  // namespace dsz
