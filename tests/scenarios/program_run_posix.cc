#include "tests/scenarios/program_run.h"

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "posix/child_process.h"
#include "posix/stream_files.h"

namespace scenarios {
namespace {

constexpr const char* kControlledNames[] = {"QUENTRAX", "quentrax", "COMSPEC"};
constexpr std::chrono::seconds kLimit{120};

posix::StreamHandle open_or_throw(const std::string& name, posix::StreamMode mode) {
  const posix::OpenedStream opened = posix::open_stream(name, mode);
  if (opened.system_error != 0) {
    throw std::runtime_error("cannot open " + name);
  }
  return opened.handle;
}

// The test's own PATH, as it was before the first run changed it.
const std::string& original_path() {
  static const std::string path = [] {
    const char* value = std::getenv("PATH");
    return std::string(value != nullptr ? value : "/usr/bin:/bin");
  }();
  return path;
}

}  // namespace

std::string interpreter_program() {
  return COMSHELL_PROGRAM;
}

std::string interpreter_session_output(const std::string&) {
  return "";
}

std::optional<int> run_program(const ProgramRun& run) {
  // The child inherits the environment; each scenario runs in a process of
  // its own, so setting it here touches no other test.
  for (const char* name : kControlledNames) {
    const auto value = run.environment.find(name);
    if (value == run.environment.end()) {
      unsetenv(name);
    } else {
      setenv(name, value->second.c_str(), 1);
    }
  }
  const std::string path =
      run.only_first_on_path ? run.first_on_path : run.first_on_path + ":" + original_path();
  setenv("PATH", path.c_str(), 1);

  posix::ChildRequest request;
  request.program = run.program;
  request.arguments = run.arguments;
  request.directory = run.directory;
  request.standard_input = open_or_throw("/dev/null", posix::StreamMode::kRead);
  request.standard_output = open_or_throw(run.standard_output, posix::StreamMode::kCreate);
  request.standard_error = open_or_throw(run.standard_error, posix::StreamMode::kCreate);
  const posix::StartedChild child = posix::start_child(request);
  // The child holds its own copies of the three.
  for (const int fd : {request.standard_input, request.standard_output, request.standard_error}) {
    posix::close_stream(fd);
  }
  if (child.outcome != posix::StartOutcome::kStarted) {
    throw std::runtime_error("cannot start " + run.program);
  }
  const posix::ChildEnd end = posix::wait_child(child.process_id, kLimit);
  if (!end.exited || end.timed_out) {
    return std::nullopt;
  }
  return end.status;
}

}  // namespace scenarios
