#include "posix/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <thread>

extern char** environ;

namespace posix {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kLongestPoll{50};

std::atomic<int> caught_stop{0};
static_assert(std::atomic<int>::is_always_lock_free);

void note_stop(int signal_number) {
  int none = 0;
  caught_stop.compare_exchange_strong(none, signal_number);
}

// The parent's environment with the request's changes.
std::vector<std::string> child_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    variables.emplace_back(*variable);
  }
  for (const std::string& change : changes) {
    const std::string name = change.substr(0, change.find('='));
    std::erase_if(variables, [&](const std::string& variable) {
      return variable.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (change.find('=') != std::string::npos) {
      variables.push_back(change);
    }
  }
  return variables;
}

// The children a hangup is passed on to: those started and not yet reaped
// (0: a free place), once pass_hangups_to_children has been called.
constexpr std::size_t kMostPassedTo = 64;
std::atomic<int> g_passed_to[kMostPassedTo];
std::atomic<bool> g_passing_on{false};

extern "C" void pass_signal_on(int signal_number) {
  for (const std::atomic<int>& child : g_passed_to) {
    if (const int process_id = child.load(); process_id > 0) {
      kill(process_id, signal_number);
    }
  }
}

void remember_child(int process_id) {
  if (!g_passing_on.load()) {
    return;
  }
  for (std::atomic<int>& child : g_passed_to) {
    int free = 0;
    if (child.compare_exchange_strong(free, process_id)) {
      return;
    }
  }
}

// While passing hangups on, a hangup that comes between the start of a
// child and its entry is held back until the entry is made, so that it is
// not lost. The child starts with no signal blocked (reset_signals).
class HangupsHeld {
 public:
  HangupsHeld() : holding_(g_passing_on.load()) {
    if (holding_) {
      sigset_t hangups;
      sigemptyset(&hangups);
      sigaddset(&hangups, SIGHUP);
      sigaddset(&hangups, SIGTERM);
      pthread_sigmask(SIG_BLOCK, &hangups, &saved_);
    }
  }
  ~HangupsHeld() {
    if (holding_) {
      pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
  }
  HangupsHeld(const HangupsHeld&) = delete;
  HangupsHeld& operator=(const HangupsHeld&) = delete;

 private:
  bool holding_;
  sigset_t saved_{};
};

void forget_child(int process_id) {
  for (std::atomic<int>& child : g_passed_to) {
    int known = process_id;
    child.compare_exchange_strong(known, 0);
  }
}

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
// (Signals the parent catches start at their default anyway.)
int reset_signals(SpawnSetup& setup, bool own_process_group) {
  int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    if (const int error = posix_spawnattr_setpgroup(&setup.attributes, 0)) {
      return error;
    }
  }
  if (const int error = posix_spawnattr_setflags(&setup.attributes, static_cast<short>(flags))) {
    return error;
  }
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
  return 0;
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
// The child is first waited for and left unreaped: until it is reaped its
// process id cannot pass to another process, so a hangup passed on
// meanwhile reaches no stranger.
bool reap(int process_id, int& status) {
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(process_id), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  forget_child(process_id);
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
  if (const int error = reset_signals(setup, request.own_process_group)) {
    return failed_start(error);
  }

  std::vector<char*> argv;
  argv.reserve(request.arguments.size() + 2);
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const auto& argument : request.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<std::string> variables = child_environment(request.environment_changes);
  std::vector<char*> envp;
  for (std::string& variable : variables) {
    envp.push_back(variable.data());
  }
  envp.push_back(nullptr);

  // glibc reports a failed exec (and a failed file action) through the
  // result of posix_spawn itself.
  pid_t process_id = 0;
  const HangupsHeld held;
  if (const int error = posix_spawn(&process_id, request.program.c_str(), &setup.actions,
                                    &setup.attributes, argv.data(), envp.data())) {
    return failed_start(error);
  }
  remember_child(process_id);
  return {StartOutcome::kStarted, process_id, 0};
}

namespace {

// Waits until the child ends, the deadline passes or (for a group) a stop
// signal is caught; then kills the child, or its whole group, and reaps the
// child. A group is killed before its leader is reaped, while its number
// cannot yet be given to anyone else.
ChildEnd wait_until(int process_id, steady_clock::time_point deadline, bool group) {
  auto pause = milliseconds{1};
  bool stopping = false;
  bool ended = false;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(process_id), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) {
        continue;
      }
      return {};
    }
    ended = info.si_pid == process_id;
    const auto now = steady_clock::now();
    stopping = group && stop_signal() != 0;
    if (ended || now >= deadline || stopping) {
      break;
    }
    // Short sleeps at first, so a quick child is not kept waiting for.
    std::this_thread::sleep_for(std::min<steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, kLongestPoll);
  }
  if (group) {
    kill(-process_id, SIGKILL);  // what the child started may outlive it
  } else if (!ended) {
    kill(process_id, SIGKILL);
  }
  int status = 0;
  if (!reap(process_id, status)) {
    return {};
  }
  ChildEnd end = end_of(status);
  // It may have ended on its own just before the kill.
  end.timed_out = !ended && !end.exited && !stopping;
  end.stopped = !ended && !end.exited && stopping;
  return end;
}

// The handler runs for each of the signals; calls they interrupt go on.
void set_handler(void (*handler)(int), std::initializer_list<int> signals) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : signals) {
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

ChildEnd wait_child(int process_id, std::optional<milliseconds> limit) {
  if (!limit) {
    int status = 0;
    return reap(process_id, status) ? end_of(status) : ChildEnd{};
  }
  return wait_until(process_id, steady_clock::now() + *limit, false);
}

void catch_stop_signals() {
  set_handler(note_stop, {SIGHUP, SIGTERM, SIGINT});
}

int stop_signal() {
  return caught_stop.load();
}

ChildEnd wait_group(int process_id, milliseconds limit) {
  return wait_until(process_id, steady_clock::now() + limit, true);
}

void on_hangups(void (*handler)(int)) {
  set_handler(handler, {SIGHUP, SIGTERM});
}

void pass_hangups_to_children() {
  g_passing_on.store(true);
  on_hangups(pass_signal_on);
}

Result<Pipe> make_pipe() {
  int ends[2];
  if (pipe(ends) != 0) {
    return {{}, errno};
  }
  for (const int end : ends) {
    if (fcntl(end, F_SETFD, FD_CLOEXEC) != 0) {
      const int error = errno;
      close(ends[0]);
      close(ends[1]);
      return {{}, error};
    }
  }
  return {{ends[0], ends[1]}, 0};
}

void close_stream(StreamHandle handle) {
  if (handle != kInheritStream) {
    close(handle);
  }
}

}  // namespace posix
