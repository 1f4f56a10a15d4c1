/*
 * Cuts a text into words in one pass from left to right. The outer loop skips blanks, then builds
 * one word byte by byte, and the quote state starts afresh with each word.
 */
#include "interpreter/arguments.h"

namespace interpreter {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> split_arguments(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  for (;;) {
    while (at < text.size() && is_blank(text[at])) {
      ++at;
    }
    if (at == text.size()) {
      return words;
    }
    std::string word;
    bool quoted = false;
    while (at < text.size() && (quoted || !is_blank(text[at]))) {
      char c = text[at];
      if (c == '\\') {
        std::size_t end = text.find_first_not_of('\\', at);
        if (end == std::string_view::npos) {
          end = text.size();
        }
        std::size_t run = end - at;
        bool before_quote = at + run < text.size() && text[at + run] == '"';
        // For a\\\"b the run is 3: one backslash is kept and the odd one makes the quote literal.
        // After an even run the quote is left for the next round, which toggles quoting.
        word.append(before_quote ? run / 2 : run, '\\');
        at += run;
        if (before_quote && run % 2 == 1) {
          word += '"';
          ++at;
        }
      } else if (c == '"') {
        if (quoted && at + 1 < text.size() && text[at + 1] == '"') {
          word += '"';
          at += 2;
        } else {
          quoted = !quoted;
          ++at;
        }
      } else {
        word += c;
        ++at;
      }
    }
    // A word may be empty here: a bare pair of quotes still counts as an argument.
    words.push_back(std::move(word));
  }
}

}  // namespace interpreter
