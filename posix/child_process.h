// Starting programs with chosen standard streams and waiting for them, for
// the POSIX programs (run_command, the interpreter and the transfer adapter).
//
// Nothing here raises (posix/result.h).
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "posix/result.h"

namespace posix {

// A file descriptor; kInheritStream leaves the parent's stream in place.
using StreamHandle = int;
inline constexpr StreamHandle kInheritStream = -1;

struct ChildRequest {
  std::string program;                 // path of the program file
  std::vector<std::string> arguments;  // argv[1] onward; argv[0] is the program
  StreamHandle standard_input = kInheritStream;
  StreamHandle standard_output = kInheritStream;
  StreamHandle standard_error = kInheritStream;
  std::string directory;  // empty: the parent's current directory
  // "NAME=VALUE" sets a variable in the child's environment, a bare NAME
  // takes it out; the rest is the parent's.
  std::vector<std::string> environment_changes;
  // The child leads a process group of its own, so that what it starts can
  // be stopped with it (wait_group), and a console's Ctrl+C reaches only
  // the parent.
  bool own_process_group = false;
};

enum class StartOutcome { kStarted, kNotFound, kNoMemory, kFailed };

struct StartedChild {
  StartOutcome outcome = StartOutcome::kFailed;
  int process_id = 0;
  int system_error = 0;  // errno of the failed start
};

// errno is left as it was when the child starts, and holds system_error
// when it does not.
StartedChild start_child(const ChildRequest& request);

// Runs the program in this process's place, with the same process id,
// streams and directory (whoever waits for this process then waits for the
// program), meeting the signals as a started child does. Returns only when
// it could not be started, with the outcome start_child would give.
StartedChild replace_process(const std::string& program, const std::vector<std::string>& arguments);

struct ChildEnd {
  bool exited = false;     // ended by exit (status holds its code)
  int status = 0;          // exit code, or the signal that ended it
  bool timed_out = false;  // killed after the limit ran out
  bool stopped = false;    // killed for a stop signal (wait_group)
};

// Waits for the child to end. With a limit, a child still running then is
// killed (SIGKILL) and reaped, and timed_out is set.
ChildEnd wait_child(int process_id, std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Turns SIGHUP, SIGTERM, SIGINT and SIGQUIT into a request to stop that the
// process carries out itself: stop_signal then tells the first such signal caught
// (0 while none has been).
void catch_stop_signals();
int stop_signal();

// While one lives, the stop signals are held back everywhere but in
// wait_for_handles, so that one that comes between a look at stop_signal
// and a wait ends the wait at once instead of being missed until it ends.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  unsigned long long held_ = 0;  // bit N - 1 for each signal N this one held back
};

// A descriptor to wait for: `events` as poll takes them, `ready` as poll
// tells them. A negative handle is left out.
struct WaitedHandle {
  StreamHandle handle = kInheritStream;
  short events = 0;
  short ready = 0;
};

// Waits until a handle is ready, the deadline has come or a signal was
// caught, with the stop signals let in for the wait; false for a signal.
bool wait_for_handles(std::span<WaitedHandle> handles,
                      std::chrono::steady_clock::time_point deadline);

// A descriptor that becomes readable once the child has ended, still
// unreaped; kInheritStream where the system has none. Closed with
// close_stream.
StreamHandle watch_child_end(int process_id);

// For a child started as its own process group: waits for it to end, at
// most until the limit or until a stop signal has been caught (timed_out or
// stopped is then set); then kills what is left of the group, so nothing
// the child started outlives it, and reaps the child.
ChildEnd wait_group(int process_id, std::chrono::milliseconds limit);

// SIGHUP, SIGTERM, SIGINT and SIGQUIT run the handler instead of ending the
// process; calls they interrupt go on. A program started afterwards meets
// them with its default action again.
void on_hangups(void (*handler)(int));

// From now on those signals do not end this process: each is passed on to
// the children it has started and not yet waited for, which it then waits
// for as usual.
void pass_hangups_to_children();

// While on, such a signal ends the process at once, once passed on: for
// work of the process's own, which no one else would stop.
void end_at_hangups(bool on);

struct Pipe {
  StreamHandle read_end = kInheritStream;
  StreamHandle write_end = kInheritStream;
};
// Both ends close on exec; start_child hands them to the child as chosen.
Result<Pipe> make_pipe();
void close_stream(StreamHandle handle);

}  // namespace posix
