/*
 * Parses a line by successive cuts: it is split at pipes, each stage gives up its redirections,
 * and what remains is divided into name and arguments. Redirections must go first because one may
 * stand before the command name, as in ">out.txt echo hi". The pipe and redirection steps each
 * track quotes for themselves, toggling at every double quote with no escape. One bad stage
 * discards the stages already parsed, so a caller gets the whole pipeline or only the error flag.
 */
#include "interpreter/command_line.h"

namespace interpreter {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool ends_name(char c) {
  return is_blank(c) || c == ';' || c == ',' || c == '=';
}

std::string_view skip_blanks(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_blank(text[start])) {
    ++start;
  }
  return text.substr(start);
}

// Reads a redirection's file name from position at; returns the position
// after it.
std::size_t read_redirection_name(std::string_view stage, std::size_t at, std::string& name) {
  while (at < stage.size() && is_blank(stage[at])) {
    ++at;
  }
  bool quoted = false;
  for (; at < stage.size(); ++at) {
    char c = stage[at];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    // Stopping at a further operator lets "<in.txt>out.txt" give two names, and leaves ">>>x" with
    // an empty one, which is refused.
    if (!quoted && (is_blank(c) || c == '<' || c == '>' || c == '|')) {
      break;
    }
    name += c;
  }
  return at;
}

}  // namespace

std::vector<std::string> split_pipeline(std::string_view line) {
  // Starting with one stage means "a||b" yields "a", "" and "b", so the parser can see the empty
  // stage.
  std::vector<std::string> stages(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
    }
    if (c == '|' && !quoted) {
      stages.emplace_back();
    } else {
      stages.back() += c;
    }
  }
  return stages;
}

std::optional<std::string> take_redirections(std::string_view stage, Redirections& found) {
  std::string rest;
  bool quoted = false;
  std::size_t at = 0;
  while (at < stage.size()) {
    char c = stage[at];
    if (c == '"') {
      quoted = !quoted;
    }
    if (quoted || (c != '<' && c != '>')) {
      rest += c;
      ++at;
      continue;
    }
    bool append = c == '>' && at + 1 < stage.size() && stage[at + 1] == '>';
    std::string name;
    at = read_redirection_name(stage, at + (append ? 2 : 1), name);
    if (name.empty()) {
      return std::nullopt;
    }
    if (c == '<') {
      found.input = name;
    } else {
      found.output = name;
      // Set at every output operator: in ">> first > second" the later ">" clears the append.
      found.append = append;
    }
  }
  return rest;
}

NameAndRest split_command_name(std::string_view text) {
  text = skip_blanks(text);
  std::size_t end = 0;
  while (end < text.size() && !ends_name(text[end])) {
    ++end;
  }
  return {std::string(text.substr(0, end)), std::string(text.substr(end))};
}

CommandLine parse_command_line(std::string_view line) {
  CommandLine parsed;
  line = skip_blanks(line);
  if (!line.empty() && line[0] == '@') {
    line.remove_prefix(1);
  }
  // Caught before the split, which would return one empty stage and so a syntax error.
  if (skip_blanks(line).empty()) {
    return parsed;
  }
  for (const std::string& text : split_pipeline(line)) {
    Stage stage;
    std::optional<std::string> rest = take_redirections(text, stage.redirections);
    if (!rest) {
      return {{}, true};
    }
    NameAndRest split = split_command_name(*rest);
    if (split.name.empty()) {
      return {{}, true};
    }
    stage.name = std::move(split.name);
    stage.arguments = std::move(split.rest);
    parsed.stages.push_back(std::move(stage));
  }
  return parsed;
}

}  // namespace interpreter
