/*
 * Turns the words of a DSZ command line into a TransferCommand, or into an error text when a word
 * does not fit. A loop reads the settings, where a repeated one overwrites the earlier; the first
 * transfer word ends the loop and leaves the remaining words to be taken as options and names. One
 * reader keeps the position through both stages, and a refusal ends the parse at once with no
 * partial command.
 */
#include "dsz/command_words.h"

#include <charconv>
#include <string_view>

namespace dsz {
namespace {

struct HandshakeWord {
  std::string_view word;
  Handshake handshake;
};

constexpr HandshakeWord kHandshakeWords[] = {
    {"on", Handshake::kOn},   {"off", Handshake::kOff},   {"both", Handshake::kBoth},
    {"cts", Handshake::kCts}, {"slow", Handshake::kSlow},
};

// The port numbers DSZ takes, and a ceiling far above any line speed.
constexpr long kHighestPort = 255;
constexpr long kHighestNumber = 999'999'999;

// "on;" becomes "on", while a ";" standing alone becomes an empty word, which take_setting passes
// over.
std::string setting_word(std::string word) {
  while (!word.empty() && word.back() == ';') {
    word.pop_back();
  }
  return word;
}

// Decimal digits only: DSZ's numbers carry no sign, point or unit.
std::optional<long> number_word(std::string_view word) {
  long value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // from_chars accepts a leading minus, so "-0" would pass as 0 without the test for it. The end
  // test turns away "1x", where reading stops after the 1, and a number too large for long comes
  // back as an error.
  if (word.empty() || error != std::errc{} || end != word.data() + word.size() || word[0] == '-' ||
      value > kHighestNumber) {
    return std::nullopt;
  }
  return value;
}

class WordReader {
 public:
  // Only a reference is kept, so the vector must outlive the reader.
  explicit WordReader(const std::vector<std::string>& words) : words_(words) {}
  bool done() const { return next_ == words_.size(); }
  const std::string& peek() const { return words_[next_]; }
  std::string take() { return words_[next_++]; }
  // The word is used up only when it is a number, which lets a caller try for an optional one: in
  // "estimate 0 sz a" the second try meets "sz" and leaves it for the main loop.
  std::optional<long> take_number() {
    if (done()) {
      return std::nullopt;
    }
    const std::optional<long> value = number_word(setting_word(peek()));
    if (value) {
      ++next_;
    }
    return value;
  }
  std::optional<std::string> take_setting() {
    while (!done()) {
      std::string word = setting_word(take());
      if (!word.empty()) {
        return word;
      }
    }
    return std::nullopt;
  }

 private:
  const std::vector<std::string>& words_;
  std::size_t next_ = 0;
};

ParsedCommand refuse(std::string error) {
  return {std::nullopt, std::move(error)};
}

// The options, then the names; an option after a name is a name.
ParsedCommand parse_transfer(TransferCommand command, WordReader& words) {
  const std::string_view word = command.transfer->word;
  // A lone "-" is too short to be an option and becomes a name. These words are taken as they
  // stand, so a ";" at their end stays.
  while (!words.done() && words.peek().size() > 1 && words.peek()[0] == '-') {
    const std::string option = words.take();
    const OptionRule* rule = find_option_rule(word, option);
    if (rule == nullptr) {
      return refuse(std::string(word) + " does not take the option " + option + " (it takes " +
                    known_options(word) + ")");
    }
    command.options.push_back(rule);
  }
  while (!words.done()) {
    command.names.push_back(words.take());
  }
  if (command.transfer->direction == Direction::kSend && command.names.empty()) {
    return refuse(std::string(word) + " needs files or an @list to send");
  }
  if (command.transfer->direction == Direction::kReceive && command.names.size() > 1) {
    return refuse(std::string(word) + " takes one receive directory, not " +
                  std::to_string(command.names.size()) + " words");
  }
  return {std::move(command), ""};
}

}  // namespace

ParsedCommand parse_command_words(const std::vector<std::string>& words) {
  TransferCommand command;
  WordReader reader(words);
  while (const std::optional<std::string> word = reader.take_setting()) {
    if (*word == "port") {
      const std::optional<long> port = reader.take_number();
      if (!port || *port < 1 || *port > kHighestPort) {
        return refuse("port needs a number from 1 to " + std::to_string(kHighestPort));
      }
      command.port = *port;
    } else if (*word == "handshake") {
      const std::optional<std::string> value = reader.take_setting();
      const HandshakeWord* found = nullptr;
      for (const HandshakeWord& entry : kHandshakeWords) {
        // A missing value matches no entry and so gets the same refusal as an unknown one.
        if (value && entry.word == *value) {
          found = &entry;
        }
      }
      if (found == nullptr) {
        return refuse("handshake needs on, off, both, cts or slow");
      }
      command.handshake = found->handshake;
    } else if (*word == "estimate") {
      const std::optional<long> length = reader.take_number();
      if (!length) {
        return refuse("estimate needs a length and may have a speed");
      }
      command.estimate_length = *length;
      // A ";" after the length does not end the setting: "estimate 0; 2400" still takes 2400 as
      // the speed.
      command.estimate_speed = reader.take_number().value_or(0);
    } else if (*word == "speed") {
      const std::optional<long> speed = reader.take_number();
      if (!speed || *speed == 0) {
        return refuse("speed needs a number of bits per second");
      }
      command.speed = *speed;
    } else if ((command.transfer = find_transfer_word(*word)) != nullptr) {
      // The condition above has already stored the transfer entry in the command, which
      // parse_transfer needs because it reads the entry's word and direction without a null test.
      return parse_transfer(std::move(command), reader);
    } else {
      return refuse("unknown word \"" + *word + "\"");
    }
  }
  return refuse("no transfer named (sz, rz, sb or rb)");
}

}  // namespace dsz
