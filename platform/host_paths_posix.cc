#include "platform/host_paths.h"

namespace platform {

Text host_separator() {
  return "/";
}

// A POSIX host cannot open a path written with backslashes.
Text host_foreign_separators() {
  return "\\";
}

Text component_as_named(const Text& component) {
  return component;
}

CommandLineRules command_line_rules() {
  return {"\"%&<>^|;$`", true};
}

}  // namespace platform
