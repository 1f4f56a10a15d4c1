// Splitting one command line into its pipeline, each stage's redirections, its
// command name and the rest of its text.
//
// Inside double quotes "|", "<" and ">" are ordinary bytes, and an unbalanced
// quote runs to the end of the line, as the C runtime takes it; the quotes
// themselves stay in the stage's text for the argument splitting.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace interpreter {

struct Redirections {
  std::string input;    // "<" NAME; empty when none
  std::string output;   // ">" NAME or ">>" NAME; empty when none
  bool append = false;  // ">>"
};

struct Stage {
  std::string name;       // the command name as written
  std::string arguments;  // the rest, from the byte that ended the name
  Redirections redirections;
};

struct CommandLine {
  std::vector<Stage> stages;  // none for a blank line
  bool syntax_error = false;  // a redirection without a name, or an empty stage
};

// The line cut at each "|" outside double quotes.
std::vector<std::string> split_pipeline(std::string_view line);

// Takes "<", ">" and ">>" with their names out of a stage (blanks allowed
// after the operator; quotes in a name group and are removed). The last of
// each kind counts. Empty when an operator has no name after it.
std::optional<std::string> take_redirections(std::string_view stage, Redirections& found);

struct NameAndRest {
  std::string name;
  std::string rest;
};

// Leading blanks and tabs skipped; the name ends at a blank, tab, ";", ","
// or "=" ("/" belongs to paths) or the end.
NameAndRest split_command_name(std::string_view text);

// A leading "@" is dropped, then the pipeline, redirections and names.
CommandLine parse_command_line(std::string_view line);

}  // namespace interpreter
