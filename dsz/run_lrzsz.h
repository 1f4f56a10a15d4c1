// Running one lrzsz program over the port, with a bound on its time.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "posix/child_process.h"

namespace dsz {

struct LrzszRun {
  bool started = false;
  std::string problem;  // why it did not start
  posix::ChildEnd end;
  std::string output;  // all it wrote to standard error
};

// The port is the program's standard input and output, `directory` its
// current directory. What it writes to standard error is kept, and shown on
// ours as it comes, less Ymodem's block counters, control bytes escaped.
// It runs in the C locale, as a process group of its own: past the limit,
// or when a stop signal is caught, the group is killed.
LrzszRun run_lrzsz(const std::string& program, const std::vector<std::string>& arguments,
                   posix::StreamHandle port, const std::string& directory,
                   std::chrono::seconds limit);

}  // namespace dsz
