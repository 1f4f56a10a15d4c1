#include "platform/host_paths.h"

namespace platform {

Text host_separator() {
  return "\\";
}

// Windows takes "/" too, but the host compares and shows paths with "\".
Text host_foreign_separators() {
  return "/";
}

// "NEWS.TXT  " and "NEWS.TXT." open NEWS.TXT.
Text component_as_named(const Text& component) {
  const auto last = component.find_last_not_of(" .");
  return last == Text::npos ? Text() : component.substr(0, last + 1);
}

// cmd.exe gives $ and the backquote no meaning; it ends a name at ";" as at
// a blank.
CommandLineRules command_line_rules() {
  return {"\"%&<>^|;", false};
}

}  // namespace platform
