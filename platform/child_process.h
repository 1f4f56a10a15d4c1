// Starting programs with chosen standard streams and waiting for them, for
// the POSIX programs (run_command, the interpreter and the transfer adapter).
#pragma once

#include <chrono>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

namespace platform {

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
};

enum class StartOutcome { kStarted, kNotFound, kNoMemory, kFailed };

struct StartedChild {
  StartOutcome outcome = StartOutcome::kFailed;
  int process_id = 0;
  int system_error = 0;  // errno of the failed start
};

StartedChild start_child(const ChildRequest& request);

struct ChildEnd {
  bool exited = false;     // ended by exit (status holds its code)
  int status = 0;          // exit code, or the signal that ended it
  bool timed_out = false;  // killed after the limit ran out
};

// Waits for the child to end. With a limit, a child still running then is
// killed (SIGKILL) and reaped, and timed_out is set.
ChildEnd wait_child(int process_id, std::optional<std::chrono::milliseconds> limit = std::nullopt);

struct Pipe {
  StreamHandle read_end = kInheritStream;
  StreamHandle write_end = kInheritStream;
};
// Both ends close on exec; start_child hands them to the child as chosen.
// Fails with 67 when no more files can be opened (7 for lack of memory).
Pipe make_pipe(std::source_location where = std::source_location::current());
void close_stream(StreamHandle handle);

}  // namespace platform
