// dsz's command words: any words are a command or a refusal with a reason,
// and a command told again in words parses as the same command.
#include <cstdint>
#include <string>
#include <vector>

#include "dsz/command_words.h"
#include "fuzz/fuzz_support.h"

namespace {

// Indexed by the value of dsz::Handshake, so the order must follow the enumerators. The empty
// first entry is never written out, since words_of skips kUnchanged.
constexpr const char* kHandshakeWords[] = {"", "on", "off", "both", "cts", "slow"};

// Handshake and speed are written only when the command has them, so that their absence survives
// the second parse too; the estimate is written even when it is 0 0. The names go last, where the
// parser is required to find them. The transfer must not be null, which the caller checks first.
std::vector<std::string> words_of(const dsz::TransferCommand& command) {
  std::vector<std::string> words = {"port", std::to_string(command.port)};
  if (command.handshake != dsz::Handshake::kUnchanged) {
    words.insert(words.end(), {"handshake", kHandshakeWords[static_cast<int>(command.handshake)]});
  }
  words.insert(words.end(), {"estimate", std::to_string(command.estimate_length),
                             std::to_string(command.estimate_speed)});
  if (command.speed) {
    words.insert(words.end(), {"speed", std::to_string(*command.speed)});
  }
  words.emplace_back(command.transfer->word);
  for (const dsz::OptionRule* option : command.options) {
    words.emplace_back(option->option);
  }
  words.insert(words.end(), command.names.begin(), command.names.end());
  return words;
}

// Transfer and options are compared as pointers: both parses must lead to the very same rule
// objects, with the options in the same order.
bool same(const dsz::TransferCommand& a, const dsz::TransferCommand& b) {
  return a.port == b.port && a.handshake == b.handshake && a.estimate_length == b.estimate_length &&
         a.estimate_speed == b.estimate_speed && a.speed == b.speed && a.transfer == b.transfer &&
         a.options == b.options && a.names == b.names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Words as the interpreter hands them over: cut at each blank.
  const std::string text = fuzz::bytes_of(data, size);
  // Two blanks in a row give an empty word between them, and an empty input gives one empty word,
  // so the parser meets those as well.
  const std::vector<std::string> words = fuzz::pieces_of(text, ' ');

  const dsz::ParsedCommand parsed = dsz::parse_command_words(words);
  if (!parsed.command) {
    fuzz::require(!parsed.error.empty(), "a refusal gives its reason");
    return 0;
  }
  const dsz::TransferCommand& command = *parsed.command;
  fuzz::require(parsed.error.empty(), "a command comes without a reason to refuse");
  fuzz::require(command.port >= 1 && command.port <= 255, "the port is one DSZ takes");
  fuzz::require(command.transfer != nullptr, "a command names its transfer");
  fuzz::require(command.transfer->direction == dsz::Direction::kSend ? !command.names.empty()
                                                                     : command.names.size() <= 1,
                "a send names files, a receive at most one directory");
  // The size test must come first: std::equal is given no end for words and would read past its
  // beginning if there were more names than words. Compared from the back, names "a", "b" match
  // words that end in "a", "b".
  fuzz::require(command.names.size() <= words.size() &&
                    std::equal(command.names.rbegin(), command.names.rend(), words.rbegin()),
                "the names are the last words");
  const dsz::ParsedCommand again = dsz::parse_command_words(words_of(command));
  fuzz::require(again.command && same(*again.command, command),
                "a command told again in words parses the same");
  return 0;
}
