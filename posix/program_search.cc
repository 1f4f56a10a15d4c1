#include "posix/program_search.h"

#include "platform/file_names.h"
#include "posix/files.h"

namespace posix {
namespace {

std::optional<std::string> executable(const std::string& name) {
  std::string resolved = platform::resolve_existing_name(name);
  if (is_executable_file(resolved)) {
    return resolved;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> find_program(const std::string& name, const std::string& path_variable) {
  if (name.empty()) {
    return std::nullopt;
  }
  if (name.find('/') != std::string::npos) {
    return executable(name);
  }
  std::size_t start = 0;
  while (start <= path_variable.size()) {
    std::size_t colon = path_variable.find(':', start);
    if (colon == std::string::npos) {
      colon = path_variable.size();
    }
    std::string directory = path_variable.substr(start, colon - start);
    if (!directory.empty()) {
      if (directory.back() != '/') {
        directory += '/';
      }
      if (std::optional<std::string> found = executable(directory + name)) {
        return found;
      }
    }
    start = colon + 1;
  }
  return std::nullopt;
}

}  // namespace posix
