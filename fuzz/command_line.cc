// comshell's command line: any line splits into stages whose pieces join to
// the line again, and each stage's name stops where a name ends.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "interpreter/command_line.h"

namespace {

// The test's own list of name ends, kept apart from the interpreter's so that the two are checked
// against each other.
bool ends_name(char c) {
  return c == ' ' || c == '\t' || c == ';' || c == ',' || c == '=';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line = fuzz::bytes_of(data, size);

  const std::vector<std::string> pieces = interpreter::split_pipeline(line);
  std::string joined;
  for (const std::string& piece : pieces) {
    // The first piece is told by its address, not by joined being empty: "|a" gives "" and "a",
    // and a test for empty text would drop the bar between them.
    joined += (&piece == &pieces.front() ? "" : "|") + piece;
  }
  fuzz::require(joined == line, "the pipeline's pieces joined with | give the line");

  const interpreter::NameAndRest split = interpreter::split_command_name(line);
  const std::size_t start = line.find_first_not_of(" \t");
  // A line of blanks alone has no start, and substr would throw on npos, so empty text is expected
  // there.
  fuzz::require(split.name + split.rest == (start == std::string::npos ? "" : line.substr(start)),
                "a name and its rest give the line without its leading blanks");
  for (const char c : split.name) {
    fuzz::require(!ends_name(c), "a name holds no byte that ends a name");
  }
  fuzz::require(split.rest.empty() || split.name.empty() || ends_name(split.rest.front()),
                "the rest begins at the byte that ended the name");

  const interpreter::CommandLine parsed = interpreter::parse_command_line(line);
  if (!parsed.syntax_error && !parsed.stages.empty()) {
    // One @ after the leading blanks is no part of the first stage: "  @a|b" is counted as "a|b",
    // two pieces. The npos test comes first because it guards line[start].
    const std::string_view body =
        line.find_first_not_of(" \t") != std::string::npos && line[start] == '@'
            ? std::string_view(line).substr(start + 1)
            : std::string_view(line);
    fuzz::require(parsed.stages.size() == interpreter::split_pipeline(body).size(),
                  "a stage for each piece of the pipeline");
    for (const interpreter::Stage& stage : parsed.stages) {
      fuzz::require(!stage.name.empty(), "a stage has a name");
    }
  }
  return 0;
}
