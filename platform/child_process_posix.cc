#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/failure.h"

extern char** environ;

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kLongestPoll{50};

StartOutcome outcome_of(int error) {
  switch (error) {
    case ENOENT:
      return StartOutcome::kNotFound;
    case ENOMEM:
      return StartOutcome::kNoMemory;
    default:
      return StartOutcome::kFailed;
  }
}

// The setup records of one posix_spawn call, released on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actions_ready = false;
  bool attributes_ready = false;
  std::vector<int> copies;

  SpawnSetup() = default;
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (actions_ready) {
      posix_spawn_file_actions_destroy(&actions);
    }
    if (attributes_ready) {
      posix_spawnattr_destroy(&attributes);
    }
    for (const int copy : copies) {
      close(copy);
    }
  }
};

// Places the chosen streams on 0, 1 and 2. A stream that itself sits on
// one of those numbers (a parent started with a standard stream closed gets
// pipes there) is first copied above them, so that placing one stream never
// overwrites another that is still to be placed. The originals above 2 are
// closed in the child, which then holds each stream only where it belongs.
int place_streams(SpawnSetup& setup, const ChildRequest& request) {
  const StreamHandle chosen[] = {request.standard_input, request.standard_output,
                                 request.standard_error};
  std::vector<int> sources;
  for (int target = 0; target < 3; ++target) {
    StreamHandle source = chosen[target];
    if (source == kInheritStream) {
      continue;
    }
    if (source <= STDERR_FILENO) {
      source = fcntl(source, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      if (source < 0) {
        return errno;
      }
      setup.copies.push_back(source);
    }
    if (const int error = posix_spawn_file_actions_adddup2(&setup.actions, source, target)) {
      return error;
    }
    if (std::find(sources.begin(), sources.end(), source) == sources.end()) {
      sources.push_back(source);
    }
  }
  for (const int source : sources) {
    if (const int error = posix_spawn_file_actions_addclose(&setup.actions, source)) {
      return error;
    }
  }
  return 0;
}

// The child starts with no signal blocked and SIGPIPE at its default, so
// that a pipeline's writer ends when its reader has gone, whatever the
// parent had set; SIGXFSZ too, which the programs ignore for themselves.
int reset_signals(SpawnSetup& setup) {
  sigset_t signals;
  sigemptyset(&signals);
  if (const int error = posix_spawnattr_setsigmask(&setup.attributes, &signals)) {
    return error;
  }
  sigaddset(&signals, SIGPIPE);
  sigaddset(&signals, SIGXFSZ);
  if (const int error = posix_spawnattr_setsigdefault(&setup.attributes, &signals)) {
    return error;
  }
  return posix_spawnattr_setflags(&setup.attributes,
                                  POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

StartedChild failed_start(int error) {
  return {outcome_of(error), 0, error};
}

ChildEnd end_of(int status) {
  ChildEnd end;
  if (WIFEXITED(status)) {
    end.exited = true;
    end.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.status = WTERMSIG(status);
  }
  return end;
}

// Waits without a limit; false when the process is no child to wait for.
bool reap(int process_id, int& status) {
  while (waitpid(process_id, &status, 0) < 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace

StartedChild start_child(const ChildRequest& request) {
  SpawnSetup setup;
  if (const int error = posix_spawn_file_actions_init(&setup.actions)) {
    return failed_start(error);
  }
  setup.actions_ready = true;
  if (const int error = posix_spawnattr_init(&setup.attributes)) {
    return failed_start(error);
  }
  setup.attributes_ready = true;
  if (const int error = place_streams(setup, request)) {
    return failed_start(error);
  }
  // The change of directory comes before the program is looked up, so a
  // relative program path is taken from the new directory.
  if (!request.directory.empty()) {
    if (const int error =
            posix_spawn_file_actions_addchdir_np(&setup.actions, request.directory.c_str())) {
      return failed_start(error);
    }
  }
  if (const int error = reset_signals(setup)) {
    return failed_start(error);
  }

  std::vector<char*> argv;
  argv.reserve(request.arguments.size() + 2);
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const auto& argument : request.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  // glibc reports a failed exec (and a failed file action) through the
  // result of posix_spawn itself.
  pid_t process_id = 0;
  if (const int error = posix_spawn(&process_id, request.program.c_str(), &setup.actions,
                                    &setup.attributes, argv.data(), environ)) {
    return failed_start(error);
  }
  return {StartOutcome::kStarted, process_id, 0};
}

ChildEnd wait_child(int process_id, std::optional<milliseconds> limit) {
  int status = 0;
  if (!limit) {
    return reap(process_id, status) ? end_of(status) : ChildEnd{};
  }
  const auto deadline = steady_clock::now() + *limit;
  auto pause = milliseconds{1};
  for (;;) {
    const pid_t ended = waitpid(process_id, &status, WNOHANG);
    if (ended == process_id) {
      return end_of(status);
    }
    if (ended < 0 && errno != EINTR) {
      return {};
    }
    const auto now = steady_clock::now();
    if (now >= deadline) {
      break;
    }
    // Short sleeps at first, so a quick child is not kept waiting for.
    std::this_thread::sleep_for(std::min<steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, kLongestPoll);
  }
  kill(process_id, SIGKILL);
  if (!reap(process_id, status)) {
    return {};
  }
  ChildEnd end = end_of(status);
  // It may have ended on its own just before the kill.
  end.timed_out = !end.exited;
  return end;
}

Pipe make_pipe(std::source_location where) {
  int ends[2];
  if (pipe(ends) != 0) {
    raise_failure(errno == ENOMEM ? FailureCode::kOutOfMemory : FailureCode::kTooManyFiles, where);
  }
  for (const int end : ends) {
    if (fcntl(end, F_SETFD, FD_CLOEXEC) != 0) {
      close(ends[0]);
      close(ends[1]);
      raise_failure(FailureCode::kTooManyFiles, where);
    }
  }
  return {ends[0], ends[1]};
}

void close_stream(StreamHandle handle) {
  if (handle != kInheritStream) {
    close(handle);
  }
}

}  // namespace platform
