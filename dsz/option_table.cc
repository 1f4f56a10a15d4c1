/*
 * Answers lookups on two constant tables, one keyed by transfer word, the other by word and option
 * together. Both are scanned from the front with exact, case-sensitive comparison. The pointers
 * handed out point into the tables, so they stay valid while the program runs and are not to be
 * freed.
 */
#include "dsz/option_table.h"

namespace dsz {
namespace {

constexpr std::string_view kSenderArguments[] = {"-vv"};
constexpr std::string_view kYmodemSenderArguments[] = {"-vv", "-k"};
constexpr std::string_view kReceiverArguments[] = {"-vv", "-E", "-u"};

constexpr TransferWord kTransferWords[] = {
    {"sz", Direction::kSend, Protocol::kZmodem, "sz", kSenderArguments, 1024},
    {"rz", Direction::kReceive, Protocol::kZmodem, "rz", kReceiverArguments, 1024},
    {"sb", Direction::kSend, Protocol::kYmodem, "sb", kYmodemSenderArguments, 1024},
    {"rb", Direction::kReceive, Protocol::kYmodem, "", {}, 0},
};

// The pair is the key: -g is found for sb and rb, but not for sz.
constexpr OptionRule kOptionRules[] = {
    {"sz", "-m", ""}, {"sz", "-Z", ""}, {"rz", "-m", ""},
    {"rz", "-Z", ""}, {"sb", "-g", ""}, {"rb", "-g", ""},
};

}  // namespace

const TransferWord* find_transfer_word(std::string_view word) {
  for (const TransferWord& entry : kTransferWords) {
    if (entry.word == word) {
      return &entry;
    }
  }
  return nullptr;
}

const OptionRule* find_option_rule(std::string_view word, std::string_view option) {
  for (const OptionRule& rule : kOptionRules) {
    if (rule.word == word && rule.option == option) {
      return &rule;
    }
  }
  return nullptr;
}

std::string known_options(std::string_view word) {
  std::string list;
  for (const OptionRule& rule : kOptionRules) {
    if (rule.word == word) {
      // No separator before the first option.
      list += list.empty() ? "" : ", ";
      list += rule.option;
    }
  }
  return list;
}

}  // namespace dsz
