#include "posix/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <initializer_list>

extern char** environ;

namespace posix {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Where the system cannot tell when a child ends, it is looked at this
// often.
constexpr milliseconds kLongestPoll{50};

constexpr int kStopSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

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

// While set, a hangup ends the process whether or not it has children.
std::atomic<bool> g_end_at_hangups{false};

// The signal's default action, taken as soon as the handler returns (the
// signal is held while its handler runs).
void end_by(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

extern "C" void pass_signal_on(int signal_number) {
  for (const std::atomic<int>& child : g_passed_to) {
    if (const int process_id = child.load(); process_id > 0) {
      kill(process_id, signal_number);
    }
  }
  if (g_end_at_hangups.load()) {
    end_by(signal_number);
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

// The signals this process has set a handler for, bit N - 1 for signal N.
// A child is started in the parent's memory: it must meet these at their
// default before it may take any signal, and only these need resetting.
std::atomic<std::uint64_t> g_handled_signals{0};
static_assert(NSIG - 1 <= 64);

std::uint64_t signal_bit(int signal_number) {
  return std::uint64_t{1} << (signal_number - 1);
}

// No signal reaches this thread while a child is started: a handler run in
// the child would run in the parent's memory. While passing hangups on, a
// hangup that comes between the start of a child and its entry is held back
// until the entry is made, so that it is not lost.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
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

// All a child does between vfork and exec, made ready by the parent. The
// child runs in the parent's memory on the parent's stack until it execs,
// so it allocates nothing and makes only async-signal-safe calls.
struct ChildSetup {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  StreamHandle streams[3] = {kInheritStream, kInheritStream, kInheritStream};
  const char* directory = nullptr;  // nullptr: the parent's
  bool own_process_group = false;
  std::uint64_t to_default = 0;  // signal_bit of each signal put back to SIG_DFL
  // errno of the step that failed in the child, read by the parent once
  // vfork returns.
  std::atomic<int> error{0};
};

[[noreturn]] void fail_in_child(ChildSetup& setup) {
  setup.error.store(errno);
  _exit(127);
}

// The child meets SIGPIPE at its default, so that a pipeline's writer ends
// when its reader has gone, whatever the parent had set; SIGXFSZ too, which
// the programs ignore for themselves; and the signals the parent catches,
// before the empty mask lets any in. Other ignored signals stay ignored.
void reset_signals(const ChildSetup& setup) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (std::uint64_t left = setup.to_default; left != 0; left &= left - 1) {
    sigaction(std::countr_zero(left) + 1, &default_action, nullptr);
  }
}

// Places the chosen streams on 0, 1 and 2. A stream that itself sits on
// one of those numbers (a parent started with a standard stream closed gets
// pipes there) is first copied above them, so that placing one stream never
// overwrites another that is still to be placed, and so that its place
// loses close-on-exec as dup2 onto itself would not. The originals above 2
// are closed, so the child holds each stream only where it belongs.
void place_streams(ChildSetup& setup) {
  StreamHandle sources[3];
  std::copy(std::begin(setup.streams), std::end(setup.streams), sources);
  for (const StreamHandle source : sources) {
    if (source != kInheritStream && source <= STDERR_FILENO) {
      const int copy = fcntl(source, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      if (copy < 0) {
        fail_in_child(setup);
      }
      std::replace(std::begin(sources), std::end(sources), source, copy);
    }
  }
  for (int target = 0; target < 3; ++target) {
    if (sources[target] != kInheritStream && dup2(sources[target], target) < 0) {
      fail_in_child(setup);
    }
  }
  for (int target = 0; target < 3; ++target) {
    const StreamHandle source = sources[target];
    if (source != kInheritStream &&
        std::find(sources, sources + target, source) == sources + target) {
      close(source);
    }
  }
}

[[noreturn]] void become_child(ChildSetup& setup) {
  reset_signals(setup);
  if (setup.own_process_group && setpgid(0, 0) != 0) {
    fail_in_child(setup);
  }
  place_streams(setup);
  // Before the exec, so a relative program path is taken from the new
  // directory.
  if (setup.directory != nullptr && chdir(setup.directory) != 0) {
    fail_in_child(setup);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(setup.program, setup.argv, setup.envp);
  fail_in_child(setup);
}

// The parent waits in vfork until the child has exec'd or ended. Nothing
// here but the call itself, so that no local of the caller is live across
// the return in both processes.
pid_t start_in_child(ChildSetup& setup) {
  const pid_t process_id = vfork();
  if (process_id == 0) {
    become_child(setup);
  }
  return process_id;
}

// What execve takes for the request, pointing into strings held here: built
// in place, and neither copied nor moved, so the pointers stay good.
struct ExecVectors {
  explicit ExecVectors(const ChildRequest& request) {
    argv.reserve(request.arguments.size() + 2);
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const auto& argument : request.arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // Without changes the child takes the parent's entries as they stand:
    // a pass starts several children, each with dozens of them.
    if (request.environment_changes.empty()) {
      for (char** variable = environ; *variable != nullptr; ++variable) {
        envp.push_back(*variable);
      }
    } else {
      variables = child_environment(request.environment_changes);
      envp.reserve(variables.size() + 1);
      for (std::string& variable : variables) {
        envp.push_back(variable.data());
      }
    }
    envp.push_back(nullptr);
  }
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;

  std::vector<std::string> variables;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

std::uint64_t signals_to_default() {
  return g_handled_signals.load() | signal_bit(SIGPIPE) | signal_bit(SIGXFSZ);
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
  const ExecVectors vectors(request);
  ChildSetup setup;
  setup.program = request.program.c_str();
  setup.argv = vectors.argv.data();
  setup.envp = vectors.envp.data();
  setup.streams[STDIN_FILENO] = request.standard_input;
  setup.streams[STDOUT_FILENO] = request.standard_output;
  setup.streams[STDERR_FILENO] = request.standard_error;
  setup.directory = request.directory.empty() ? nullptr : request.directory.c_str();
  setup.own_process_group = request.own_process_group;
  setup.to_default = signals_to_default();

  // The child shares this thread's errno; the caller sees it as it was,
  // or holding the reason the start failed.
  const int caller_error = errno;
  const SignalsHeld held;
  const pid_t process_id = start_in_child(setup);
  if (process_id < 0) {
    return failed_start(errno);
  }
  if (const int error = setup.error.load(); error != 0) {
    // Ended by _exit without running anything: reaped at once (no signal
    // can interrupt the wait while they are held).
    waitpid(process_id, nullptr, 0);
    errno = error;
    return failed_start(error);
  }
  remember_child(process_id);
  errno = caller_error;
  return {StartOutcome::kStarted, process_id, 0};
}

StartedChild replace_process(const std::string& program,
                             const std::vector<std::string>& arguments) {
  ChildRequest request;
  request.program = program;
  request.arguments = arguments;
  const ExecVectors vectors(request);
  // The program meets the signals as a started child does; should it not
  // start, this process gets its own handlers and mask back.
  const std::uint64_t to_default = signals_to_default();
  sigset_t all;
  sigfillset(&all);
  sigset_t saved_mask;
  pthread_sigmask(SIG_SETMASK, &all, &saved_mask);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  struct sigaction saved[64] = {};
  for (std::uint64_t left = to_default; left != 0; left &= left - 1) {
    const int bit = std::countr_zero(left);
    sigaction(bit + 1, &default_action, &saved[bit]);
  }
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  execve(program.c_str(), vectors.argv.data(), vectors.envp.data());
  const int error = errno;
  pthread_sigmask(SIG_SETMASK, &all, nullptr);
  for (std::uint64_t left = to_default; left != 0; left &= left - 1) {
    const int bit = std::countr_zero(left);
    sigaction(bit + 1, &saved[bit], nullptr);
  }
  pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  errno = error;
  return failed_start(error);
}

namespace {

// Waits until the child ends, the deadline passes or (for a group) a stop
// signal is caught; then kills the child, or its whole group, and reaps the
// child. A group is killed before its leader is reaped, while its number
// cannot yet be given to anyone else.
ChildEnd wait_until(int process_id, steady_clock::time_point deadline, bool group) {
  const StopSignalsHeld held;
  const StreamHandle end_watch = watch_child_end(process_id);
  bool stopping = false;
  bool ended = false;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(process_id), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) {
        continue;
      }
      close_stream(end_watch);
      return {};
    }
    ended = info.si_pid == process_id;
    const auto now = steady_clock::now();
    stopping = group && stop_signal() != 0;
    if (ended || now >= deadline || stopping) {
      break;
    }
    WaitedHandle watched[] = {{end_watch, POLLIN, 0}};
    wait_for_handles(
        watched, end_watch == kInheritStream ? std::min(deadline, now + kLongestPoll) : deadline);
  }
  close_stream(end_watch);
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
    // Recorded first, so that no child starts without resetting it.
    g_handled_signals.fetch_or(signal_bit(signal_number));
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
  for (const int signal_number : kStopSignals) {
    set_handler(note_stop, {signal_number});
  }
}

int stop_signal() {
  return caught_stop.load();
}

StopSignalsHeld::StopSignalsHeld() {
  sigset_t stop;
  sigemptyset(&stop);
  for (const int signal_number : kStopSignals) {
    sigaddset(&stop, signal_number);
  }
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &stop, &before);
  for (const int signal_number : kStopSignals) {
    if (sigismember(&before, signal_number) == 0) {
      held_ |= signal_bit(signal_number);
    }
  }
}

StopSignalsHeld::~StopSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal_number : kStopSignals) {
    if ((held_ & signal_bit(signal_number)) != 0) {
      sigaddset(&held, signal_number);
    }
  }
  pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

bool wait_for_handles(std::span<WaitedHandle> handles, steady_clock::time_point deadline) {
  std::vector<pollfd> watched;
  watched.reserve(handles.size());
  for (const WaitedHandle& handle : handles) {
    watched.push_back({handle.handle, handle.events, 0});
  }
  const auto left = std::max(deadline - steady_clock::now(), steady_clock::duration::zero());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
  // The mask of the wait lets in the stop signals, whoever held them back.
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  for (const int signal_number : kStopSignals) {
    sigdelset(&mask, signal_number);
  }
  const int ready = ppoll(watched.data(), watched.size(), &timeout, &mask);
  for (std::size_t index = 0; index < handles.size(); ++index) {
    handles[index].ready = ready > 0 ? watched[index].revents : short{0};
  }
  return ready >= 0 || errno != EINTR;
}

StreamHandle watch_child_end(int process_id) {
#ifdef SYS_pidfd_open
  // Closed on exec by itself.
  const long handle = syscall(SYS_pidfd_open, process_id, 0);
  return handle >= 0 ? static_cast<StreamHandle>(handle) : kInheritStream;
#else
  static_cast<void>(process_id);
  return kInheritStream;
#endif
}

ChildEnd wait_group(int process_id, milliseconds limit) {
  return wait_until(process_id, steady_clock::now() + limit, true);
}

void on_hangups(void (*handler)(int)) {
  set_handler(handler, {SIGHUP, SIGTERM, SIGINT, SIGQUIT});
}

void pass_hangups_to_children() {
  g_passing_on.store(true);
  on_hangups(pass_signal_on);
}

void end_at_hangups(bool on) {
  g_end_at_hangups.store(on);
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
