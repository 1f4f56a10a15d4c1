// The one form in which the stand-in programs of the tests record the
// arguments they were started with: each between "[" and "]" on a line of
// its own, so that blanks inside an argument and empty arguments show, then
// a line "--", which tells a whole record from a cut one and one run's from
// the next. Standard C++ only: the stand-in dsz is built for Windows too.
#pragma once

#include <span>
#include <string>

namespace platform {

inline std::string argument_record(std::span<char* const> arguments) {
  std::string record;
  for (const char* argument : arguments) {
    record += '[';
    record += argument;
    record += "]\n";
  }
  record += "--\n";
  return record;
}

}  // namespace platform
