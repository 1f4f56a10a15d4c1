// The one rule of the POSIX services: nothing here raises. A call that can
// fail returns the system's error number (0: done), or a Result holding the
// value and that number; a question (is it a terminal, what kind of file)
// returns its answer.
#pragma once

namespace posix {

template <typename Value>
struct Result {
  Value value{};         // meaningful only when system_error is 0
  int system_error = 0;  // errno of the failed call
};

}  // namespace posix
