// DSZ's transfer words and their options, and what lrzsz is given for each.
//
//   DSZ        lrzsz     why
//   sz -m      (none)    lrzsz's -m wants a number (the lowest bps it accepts)
//   sz -Z      (none)    DSZ's compression; lrzsz has none, and its -Z only
//                        names Zmodem, which sz speaks anyway
//   rz -m      (none)    as for sz
//   rz -Z      (none)    as for sz
//   sb -g      (none)    lrzsz's sb streams Ymodem-G whenever the receiver
//                        asks for it
//   rb -g      (none)    lrzsz's rb cannot ask for Ymodem-G: plain Ymodem,
//                        and a note on standard error says so
//   rz/rb DIR  (none)    lrzsz receives into its current directory, so the
//                        directory is where rz or rb runs
//
// Every other option is refused rather than handed to lrzsz, where the same
// letter may mean something else.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace dsz {

enum class Direction { kSend, kReceive };
enum class Protocol { kZmodem, kYmodem };

struct TransferWord {
  std::string_view word;  // as DSZ takes it: sz, rz, sb, rb
  Direction direction;
  Protocol protocol;
  std::string_view program;  // the lrzsz program that does the work
  // Fixed arguments: -vv makes lrzsz print each file's name and closing
  // byte count; a receiver renames a file rather than skip it (-E) and keeps
  // the name's upper-case letters (-u).
  std::span<const std::string_view> arguments;
  // For the work log: lrzsz's Zmodem subpackets are 1024 bytes, its sb
  // sends 128-byte blocks, and its rb does not tell (0).
  long block_size;
};

struct OptionRule {
  std::string_view word;    // the transfer word the option belongs to
  std::string_view option;  // as DSZ takes it
  std::string_view lrzsz;   // what lrzsz is given instead; empty: nothing
  std::string_view note;    // said on standard error when used; may be empty
};

// nullptr when the word is no transfer word.
const TransferWord* find_transfer_word(std::string_view word);

// nullptr when DSZ's option is not known for that word.
const OptionRule* find_option_rule(std::string_view word, std::string_view option);

// "-m, -Z" and the like, for messages.
std::string known_options(std::string_view word);

}  // namespace dsz
