#include "tests/scenarios/program_run.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "posix/child_process.h"
#include "posix/stream_files.h"

namespace scenarios {
namespace {

constexpr const char* kControlledNames[] = {"QUENTRAX", "quentrax", "COMSPEC",
                                            "DSZLOG",   "DSZPORT1", "DSZPORT2"};
constexpr std::chrono::seconds kLimit{120};
// A pass takes a fraction of a second of processor time, also under the
// sanitizers; a run that loops uses this up long before the limit above,
// however busy the machine is.
constexpr rlim_t kProcessorSeconds = 10;

posix::StreamHandle open_or_throw(const std::string& name, posix::StreamMode mode) {
  const posix::OpenedStream opened = posix::open_stream(name, mode);
  if (opened.system_error != 0) {
    throw std::runtime_error("cannot open " + name);
  }
  return opened.value;
}

// The test's own PATH, as it was before the first run changed it.
const std::string& original_path() {
  static const std::string path = [] {
    const char* value = std::getenv("PATH");
    return std::string(value != nullptr ? value : "/usr/bin:/bin");
  }();
  return path;
}

// The processor time the run may use, inherited at its start: the limit is
// set on this process for that moment, on top of what it has used itself.
class ProcessorLimitForChild {
 public:
  ProcessorLimitForChild() {
    getrlimit(RLIMIT_CPU, &saved_);
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    rlimit limit = saved_;
    limit.rlim_cur =
        static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1 + kProcessorSeconds;
    if (saved_.rlim_max != RLIM_INFINITY && limit.rlim_cur > saved_.rlim_max) {
      limit.rlim_cur = saved_.rlim_max;
    }
    setrlimit(RLIMIT_CPU, &limit);
  }
  ~ProcessorLimitForChild() { setrlimit(RLIMIT_CPU, &saved_); }
  ProcessorLimitForChild(const ProcessorLimitForChild&) = delete;
  ProcessorLimitForChild& operator=(const ProcessorLimitForChild&) = delete;

 private:
  rlimit saved_{};
};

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
  const posix::StartedChild child = [&] {
    const ProcessorLimitForChild limit;
    return posix::start_child(request);
  }();
  // The child holds its own copies of the three.
  for (const int fd : {request.standard_input, request.standard_output, request.standard_error}) {
    posix::close_stream(fd);
  }
  if (child.outcome != posix::StartOutcome::kStarted) {
    throw std::runtime_error("cannot start " + run.program);
  }
  const posix::ChildEnd end = posix::wait_child(child.process_id, kLimit);
  if (end.timed_out) {
    throw std::runtime_error(run.program + " did not end within " + std::to_string(kLimit.count()) +
                             " s and was killed");
  }
  if (!end.exited && end.status == SIGXCPU) {
    throw std::runtime_error(run.program + " did not end: it used up its " +
                             std::to_string(kProcessorSeconds) +
                             " s of processor time, so it runs in a loop");
  }
  if (!end.exited) {
    return std::nullopt;
  }
  return end.status;
}

}  // namespace scenarios
