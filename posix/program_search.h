// Finding the program a command name stands for, on POSIX.
//
// Nothing here raises (posix/result.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace posix {

// A name holding "/" is a path to the program. Any other name is looked for,
// without regard to the case of a to z (dos/file_names.h), in the directories of
// a PATH value (":" separated), in order; an empty entry, which would mean
// the current directory, is skipped, since DOS users do not expect programs
// lying in the working directory to take over. Only executable regular files
// count. Its one failure is "not found", hence an optional and no error
// number: a directory or file that cannot be read is passed over, as a shell
// passes it over, and the search goes on.
std::optional<std::string> find_program(const std::string& name, const std::string& path_variable);

// An lrzsz program (sz, rz, sb, rb) by its own name, else by the l-prefixed
// name some systems install it under.
std::optional<std::string> find_lrzsz(std::string_view program, const std::string& path_variable);

// What is kept at start to find the running program's file later: the name
// it was started by (argv[0]) and, when that is a relative path, the
// directory it was started in, which a later change of directory would lose.
struct ProgramStart {
  std::string argument;
  std::string directory;
};
ProgramStart program_start(const char* argv0);

// The path of the running program's file, from the system, else from the
// name it was started by; empty when neither tells. Asked only where it is
// needed: the system's answer costs a lookup that most runs can spare.
std::string own_program_path(const ProgramStart& start);

}  // namespace posix
