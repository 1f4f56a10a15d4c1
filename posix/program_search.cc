/*
 * Turns a command name, or the name this process was started by, into the path of a program file.
 * Each candidate of a search goes through dos::resolve_existing_name and counts only if the
 * resolved file is executable. own_program_path falls back on that search or on what program_start
 * recorded, so program_start must run before the working directory changes.
 */
#include "posix/program_search.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "dos/file_names.h"
#include "posix/files.h"

namespace posix {
namespace {

std::optional<std::string> executable(const std::string& name) {
  std::string resolved = dos::resolve_existing_name(name);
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
  // With "/bin:/usr/bin" (13 characters) the entries start at 0 and 5; the last one ends at 13, so
  // start becomes 14 and the loop stops.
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

std::optional<std::string> find_lrzsz(std::string_view program, const std::string& path_variable) {
  const std::string name(program);
  if (auto found = find_program(name, path_variable)) {
    return found;
  }
  // Reached only after every directory lacked the plain name: an sz in the last directory wins
  // over an lsz in the first.
  return find_program("l" + name, path_variable);
}

ProgramStart program_start(const char* argv0) {
  ProgramStart start;
  if (argv0 != nullptr) {
    start.argument = argv0;
  }
  const std::string& name = start.argument;
  if (name.find('/') != std::string::npos && name.front() != '/') {
    start.directory = current_directory().value;
  }
  return start;
}

std::string own_program_path(const ProgramStart& start) {
  char link[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", link, sizeof link);
  // readlink cuts a long path silently and adds no terminating null, so a completely filled buffer
  // may hold a cut path and is not used.
  if (length > 0 && static_cast<std::size_t>(length) < sizeof link) {
    return std::string(link, static_cast<std::size_t>(length));
  }
  const std::string& name = start.argument;
  if (name.empty()) {
    return {};
  }
  if (name.find('/') == std::string::npos) {
    const char* path = std::getenv("PATH");
    return find_program(name, path != nullptr ? path : "").value_or("");
  }
  return name.front() == '/' ? name : start.directory + "/" + name;
}

}  // namespace posix
