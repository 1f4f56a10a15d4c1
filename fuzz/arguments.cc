// comshell's argument splitting: any text splits into words, and words
// quoted as the C runtime wants them split back into the same words.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "interpreter/arguments.h"

namespace {

// Backslashes double before a quote, which is escaped; others stay single.
std::string quoted(const std::string& word) {
  std::string text = "\"";
  std::size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    text += c;
    backslashes = 0;
  }
  text.append(2 * backslashes, '\\');
  return text + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::bytes_of(data, size);
  const std::vector<std::string> words = interpreter::split_arguments(text);
  std::string joined;
  for (const std::string& word : words) {
    joined += (joined.empty() ? "" : " ") + quoted(word);
  }
  fuzz::require(interpreter::split_arguments(joined) == words,
                "words quoted and joined split into the same words");

  // The input's own bytes as words, cut at each NUL.
  const std::vector<std::string> given = fuzz::pieces_of(text, '\0');
  std::string line;
  for (const std::string& word : given) {
    line += (line.empty() ? "" : "\t") + quoted(word);
  }
  fuzz::require(interpreter::split_arguments(line) == given, "quoted words split as themselves");
  return 0;
}
