// DSZ's transfer words and their options, and what lrzsz is given for each.
//
//   DSZ        lrzsz     why
//   sz -m      (none)    lrzsz's -m wants a number (the lowest bps it accepts)
//   sz -Z      (none)    DSZ's compression; lrzsz has none, and its -Z only
//                        names Zmodem, which sz speaks anyway
//   rz -m      (none)    as for sz
//   rz -Z      (none)    as for sz
//   sb         -k        1024-byte blocks to a receiver that asks for C
//   sb -g      (none)    lrzsz's sb streams Ymodem-G whenever the receiver
//                        asks for it
//   rb [-g]    (no lrzsz) dsz receives Ymodem itself (ymodem_receive.h):
//                        with -g it asks for Ymodem-G, else for plain Ymodem
//   rz DIR     (none)    lrzsz receives into its current directory, so the
//                        directory is where rz runs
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
  std::string_view program;  // the lrzsz program that does the work; empty: dsz itself
  // Fixed arguments: -vv makes lrzsz print each file's name and closing
  // byte count; a receiver renames a file rather than skip it (-E) and keeps
  // the name's upper-case letters (-u).
  std::span<const std::string_view> arguments;
  // For the work log: lrzsz's Zmodem subpackets are 1024 bytes, and so are
  // its sb's blocks with -k; a Ymodem receive tells each file's own (0).
  long block_size;
};

struct OptionRule {
  std::string_view word;    // the transfer word the option belongs to
  std::string_view option;  // as DSZ takes it
  std::string_view lrzsz;   // what lrzsz is given instead; empty: nothing
};

// nullptr when the word is no transfer word.
const TransferWord* find_transfer_word(std::string_view word);

// nullptr when DSZ's option is not known for that word.
const OptionRule* find_option_rule(std::string_view word, std::string_view option);

// "-m, -Z" and the like, for messages.
std::string known_options(std::string_view word);

}  // namespace dsz
