#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <thread>

#include "dos/dos_bytes.h"
#include "platform/process.h"
#include "platform/process_system.h"
#include "posix/child_process.h"
#include "posix/files.h"
#include "posix/program_search.h"
#include "posix/stream_files.h"

// The process environment; unistd.h declares it only on some systems.
extern "C" char** environ;

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Lets the keys of the typing that led to the failure go by before the
// wait discards what was typed ahead.
constexpr milliseconds kPauseBeforeKeyWait{300};
// A terminal answers a cursor position request at once; one that does not
// answer within this is taken not to understand it.
constexpr milliseconds kCursorReplyLimit{500};
// The most read back from redirected output to find its last line end.
constexpr off_t kColumnLookBack = 4096;

std::vector<std::string> g_arguments;
posix::ProgramStart g_program_start;

std::string program_search_path() {
  return environment_entry("PATH").value_or(Text());
}

// Where a cursor position report stands in what the terminal sent, and
// the column it gives.
struct CursorReport {
  int column = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};

std::optional<CursorReport> cursor_report_in(std::string_view reply) {
  // The terminal answers ESC [ row ; column R, the column counted from 1.
  for (auto start = reply.find("\x1b["); start != std::string_view::npos;
       start = reply.find("\x1b[", start + 1)) {
    std::size_t at = start + 2;
    const auto number = [&]() -> std::optional<int> {
      const std::size_t first = at;
      int value = 0;
      while (at < reply.size() && reply[at] >= '0' && reply[at] <= '9' && at - first < 5) {
        value = value * 10 + (reply[at] - '0');
        ++at;
      }
      return at > first ? std::optional<int>(value) : std::nullopt;
    };
    if (!number() || at >= reply.size() || reply[at] != ';') {
      continue;
    }
    ++at;
    const auto column = number();
    if (column && at < reply.size() && reply[at] == 'R') {
      return CursorReport{*column > 0 ? *column - 1 : 0, start, at + 1};
    }
  }
  return std::nullopt;
}

// The column the terminal reports, none when it does not answer in time.
// Whatever else comes meanwhile is a key typed, and lands in `typed`.
std::optional<int> read_cursor_column(std::string& typed) {
  const auto deadline = steady_clock::now() + kCursorReplyLimit;
  std::string reply;
  while (reply.size() < 4096) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) {
      break;
    }
    pollfd wanted{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&wanted, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      break;
    }
    char chunk[64];
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    reply.append(chunk, static_cast<std::size_t>(got));
    if (const auto report = cursor_report_in(reply)) {
      typed = reply.substr(0, report->start) + reply.substr(report->end);
      return report->column;
    }
  }
  typed = reply;
  return std::nullopt;
}

// A program in a background process group of its controlling terminal is
// stopped when it sets the terminal's modes or reads from it: such a
// program has no use of the keyboard. A terminal that is not the program's
// controlling terminal has no foreground group to be outside of.
bool in_background_of_terminal() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground > 0 && foreground != getpgrp();
}

// Only a terminal that knows the query, and whose answer comes back on
// standard input, is asked: any other would show the query and keep the
// program waiting for an answer that never comes.
bool terminal_can_answer() {
  const std::optional<Text> type = environment_variable("TERM");
  if (!type || type->empty() || *type == "dumb" || !posix::is_terminal(posix::kStandardInput) ||
      in_background_of_terminal()) {
    return false;
  }
  struct stat input;
  struct stat output;
  return fstat(STDIN_FILENO, &input) == 0 && fstat(STDOUT_FILENO, &output) == 0 &&
         input.st_rdev == output.st_rdev;
}

// Held while the terminal is asked: a program moved to the background
// meanwhile gets an error from the terminal instead of being stopped.
class TerminalStopsHeld {
 public:
  TerminalStopsHeld() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTTIN);
    sigaddset(&stops, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &stops, &saved_);
  }
  ~TerminalStopsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  TerminalStopsHeld(const TerminalStopsHeld&) = delete;
  TerminalStopsHeld& operator=(const TerminalStopsHeld&) = delete;

 private:
  sigset_t saved_{};
};

// Keys typed while the answer was awaited go back into the terminal's
// input, as if typed after it, for whoever reads the terminal next. (A
// system that refuses TIOCSTI to the program drops them.)
void put_back_keys(const std::string& typed) {
  for (const char key : typed) {
    if (ioctl(STDIN_FILENO, TIOCSTI, &key) != 0) {
      return;
    }
  }
}

// Asks the terminal where its cursor stands, with the terminal's echo and
// line editing off meanwhile; none when it does not answer.
std::optional<int> terminal_cursor_column() {
  const TerminalStopsHeld held;
  termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    return std::nullopt;
  }
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) {
    return std::nullopt;
  }
  std::optional<int> column;
  std::string typed;
  if (posix::write_stream(posix::kStandardOutput, "\x1b[6n").system_error == 0) {
    column = read_cursor_column(typed);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  put_back_keys(typed);
  return column;
}

// Redirected to a file, the command's output is in the file: the column is
// what follows its last line end before the shared file position. Standard
// output is mostly open for writing only, so the file is read through a
// descriptor of its own where the system offers one.
int file_column() {
  const off_t end = lseek(STDOUT_FILENO, 0, SEEK_CUR);
  if (end <= 0) {
    return 0;
  }
  const int fd = open("/proc/self/fd/1", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return 0;
  }
  const off_t start = end > kColumnLookBack ? end - kColumnLookBack : 0;
  std::string bytes(static_cast<std::size_t>(end - start), '\0');
  const ssize_t got = pread(fd, bytes.data(), bytes.size(), start);
  close(fd);
  if (got < 0) {
    return 0;
  }
  bytes.resize(static_cast<std::size_t>(got));
  return column_after_output(bytes);
}

// A standard stream that the program was started without is opened on
// /dev/null, before any file is: else the first files opened would take
// those numbers, and the console and the failure report would be written
// into them.
void open_missing_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free number: this one, those below it being open.
      if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) {
        return;
      }
    }
  }
}

}  // namespace

// comshell takes the line as an argument, where DOS had a 127-byte tail:
// room for a DSZ command line or an append that carries a whole path.
const std::size_t kLongestCommand = 4096;

void set_program_arguments(int argc, char** argv) {
  open_missing_standard_streams();
  // A write past the file-size limit then fails with EFBIG, which is "Disk
  // full", instead of ending the program before its report.
  signal(SIGXFSZ, SIG_IGN);
  g_arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  g_program_start = posix::program_start(argc > 0 ? argv[0] : nullptr);
}

Text raw_command_tail() {
  Text tail;
  for (const auto& argument : g_arguments) {
    if (&argument != &g_arguments.front()) {
      tail += ' ';
    }
    tail += argument;
  }
  return tail;
}

std::vector<std::string_view> environment_entries() {
  std::vector<std::string_view> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

// Asked for each piece of console text; a process keeps its standard output.
bool standard_output_is_terminal() {
  static const bool terminal = posix::is_terminal(posix::kStandardOutput);
  return terminal;
}

void clear_terminal_screen() {
  put_standard_output(std::string(dos::kClearScreen));
}

// Beside the program (as in the build tree), in the helper directory an
// installation keeps it in, then on PATH.
InterpreterSearch default_interpreter() {
  InterpreterSearch search;
  // Asked for each command of a pass: the running program's file is read once.
  static const std::string program_path = posix::own_program_path(g_program_start);
  const auto slash = program_path.rfind('/');
  if (slash != std::string::npos) {
    const std::string directory = program_path.substr(0, slash + 1);
    for (const std::string& place : {directory, directory + HELPER_DIRECTORY_FROM_PROGRAMS "/"}) {
      if (posix::is_executable_file(place + "comshell")) {
        search.found = place + "comshell";
        return search;
      }
      search.places += place + ", ";
    }
  }
  const std::string path = program_search_path();
  search.found = posix::find_program("comshell", path).value_or("");
  search.places = search.places.empty()
                      ? "comshell is not on PATH (" + path + ")"
                      : "comshell is not in " + search.places + "or PATH (" + path + ")";
  return search;
}

InterpreterStart run_interpreter(const std::string& interpreter,
                                 const std::vector<std::string>& arguments) {
  // Whatever another layer holds in a stdio buffer reaches the console
  // before the command writes to it.
  std::fflush(nullptr);
  posix::ChildRequest request;
  request.program = interpreter;
  request.arguments = arguments;
  const posix::StartedChild child = posix::start_child(request);
  switch (child.outcome) {
    case posix::StartOutcome::kStarted:
      posix::wait_child(child.process_id);
      return InterpreterStart::kRan;
    case posix::StartOutcome::kNoMemory:
      return InterpreterStart::kNoMemory;
    case posix::StartOutcome::kNotFound:
    case posix::StartOutcome::kFailed:
      break;
  }
  return InterpreterStart::kFailed;
}

std::optional<int> console_column_after_command() {
  if (standard_output_is_terminal()) {
    // A terminal that left one query unanswered is not asked again: each
    // query would wait for nothing.
    static bool unanswered = false;
    if (unanswered || !terminal_can_answer()) {
      return std::nullopt;
    }
    const std::optional<int> column = terminal_cursor_column();
    unanswered = !column;
    return column;
  }
  // Asked after each command; a process keeps its standard output.
  static const bool regular_file = [] {
    struct stat status;
    return fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode);
  }();
  if (regular_file) {
    return file_column();
  }
  // A pipe or a device keeps no record of what the command wrote.
  return 0;
}

// A reader of standard output that has gone away does not end the program:
// its work (the result log, the capture script) still gets done.
void put_standard_output(const Text& bytes) {
  posix::write_stream(posix::kStandardOutput, bytes);
}

void put_standard_error(const Text& bytes) {
  posix::write_stream(posix::kStandardError, bytes);
}

bool console_is_interactive() {
  return posix::is_terminal(posix::kStandardInput) && posix::is_terminal(posix::kStandardOutput) &&
         !in_background_of_terminal();
}

void wait_for_key(std::chrono::seconds limit) {
  tcdrain(STDOUT_FILENO);
  std::this_thread::sleep_for(kPauseBeforeKeyWait);
  termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    return;
  }
  termios raw = saved;
  // The interrupt key is a key like any other here: it ends the wait and
  // the terminal is restored, instead of ending the program with echo off.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSAFLUSH drops the keys typed so far in the same step.
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) {
    return;
  }
  const auto deadline = steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    pollfd key_wanted{STDIN_FILENO, POLLIN, 0};
    const int ready = left > 0 ? poll(&key_wanted, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    char key;
    if (ready <= 0 || read(STDIN_FILENO, &key, 1) >= 0 || errno != EINTR) {
      break;
    }
  }
  // A key that sends several bytes leaves nothing behind for the shell.
  tcflush(STDIN_FILENO, TCIFLUSH);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace platform
