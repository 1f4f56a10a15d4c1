// A pass that a signal meets midway, and a pass whose console is a terminal
// that it must not wait on: in the background of that terminal, or on one
// that never answers the cursor-position query.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/child_runs.h"
#include "tests/scenarios/host.h"
#include "tests/scenarios/program_run.h"

namespace scenarios {
namespace {

using std::chrono::steady_clock;

const std::string kWorkLog = lines({work_log_line('z', "10", "A.TXT -1")});

void write_send(const Host& host) {
  host.write("QUENTR01.CTL", control_file({"Send A.TXT"}));
  host.write("A.TXT", "contents\r\n");
  host.write("standin-work.log", kWorkLog);
}

// The release script sends the signal to the pass (the parent of the
// script line's program, which runs in the interpreter's place): the pass
// goes on to its end as if nothing had come.
TEST(PassSignals, AHangupAStopOrAnInterruptMidwayStillGivesTheWholeReport) {
  for (const int signal_number : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    Host host;
    write_send(host);
    host.write("FOSSIL.REL", lines({"echo rel1 >> order.txt",
                                    "sh -c \"kill -" + std::to_string(signal_number) + " $PPID\"",
                                    "echo rel2 >> order.txt"}));
    EXPECT_EQ(host.run(kQuentrax, "-T1 -B2400 QUENTR01.CTL"),
              banner(kQuentrax) + echo_of_tail(kQuentrax));
    EXPECT_EQ(host.read("QUENTR01.LOG"), "Sent A.TXT 1\r\n");
    EXPECT_EQ(host.order(), "rel1\nrel2\ndsz\ncap1\ncap2\n");
    EXPECT_EQ(host.read("SYSTEM.LOG"), "earlier entry\r\n" + kWorkLog);
  }
}

// How a pass on a terminal ended, as its session leader saw it.
constexpr int kPassStopped = 99;
constexpr int kPassEndedBySignal = 98;

struct TerminalRun {
  int status = -1;    // the pass's exit status, or one of the two above
  std::string shown;  // all the terminal got
};

// Runs QUENTRAX in the host directory with a terminal as its standard input
// and output, in a session of its own whose controlling terminal that is;
// in the background: in a process group that is not the terminal's
// foreground group, as a job started with "&". The test never answers a
// query. A pass that the system stops is killed and reported as stopped.
TerminalRun run_on_terminal(const Host& host, bool in_background, const char* term) {
  platform::TerminalPair terminal;
  const std::string directory = host.main_directory();
  const std::string errors = directory + "stderr.out";
  const std::string path = std::string(STANDIN_DSZ_DIRECTORY) + ":" + std::getenv("PATH");
  const pid_t leader = fork();
  if (leader == 0) {
    if (setsid() < 0 || ioctl(terminal.slave(), TIOCSCTTY, 0) != 0) {
      _exit(97);
    }
    const pid_t pass = fork();
    if (pass == 0) {
      if (in_background) {
        setpgid(0, 0);
      }
      const int error_file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (error_file < 0 || chdir(directory.c_str()) != 0 ||
          dup2(terminal.slave(), STDIN_FILENO) < 0 || dup2(terminal.slave(), STDOUT_FILENO) < 0 ||
          dup2(error_file, STDERR_FILENO) < 0) {
        _exit(96);
      }
      setenv("QUENTRAX", directory.c_str(), 1);
      setenv("COMSPEC", interpreter_program().c_str(), 1);
      setenv("PATH", path.c_str(), 1);
      unsetenv("DSZLOG");
      unsetenv("QUENTRAX_KEYWAIT");
      if (term != nullptr) {
        setenv("TERM", term, 1);
      } else {
        unsetenv("TERM");
      }
      execl(kQuentrax.program, kQuentrax.program, "-T1", "-B2400", "QUENTR01.CTL",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (in_background) {
      setpgid(pass, pass);
    }
    int status = 0;
    while (waitpid(pass, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (WIFSTOPPED(status)) {
      kill(pass, SIGKILL);
      waitpid(pass, &status, 0);
      _exit(kPassStopped);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : kPassEndedBySignal);
  }
  TerminalRun run;
  const auto deadline = steady_clock::now() + platform::kChildLimit;
  int status = 0;
  bool ended = false;
  while (!ended && steady_clock::now() < deadline) {
    run.shown += terminal.read_some(std::chrono::milliseconds(50));
    ended = waitpid(leader, &status, WNOHANG) == leader;
  }
  if (!ended) {
    kill(leader, SIGKILL);
    waitpid(leader, &status, 0);
    ADD_FAILURE() << "the pass did not end";
  }
  // What the pass wrote last, then the end of the terminal.
  for (std::string more; !(more = terminal.read_some(std::chrono::milliseconds(0))).empty();) {
    run.shown += more;
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

int queries_in(const std::string& shown) {
  int count = 0;
  for (auto at = shown.find("\x1b[6n"); at != std::string::npos;
       at = shown.find("\x1b[6n", at + 1)) {
    ++count;
  }
  return count;
}

// A terminal that knows the query but never answers it is asked once: the
// pass waits for that one answer, then goes on at the columns it counts.
TEST(PassOnATerminal, ATerminalThatNeverAnswersIsAskedOnce) {
  Host host;
  write_send(host);
  const TerminalRun run = run_on_terminal(host, false, "xterm");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(queries_in(run.shown), 1) << run.shown;
  EXPECT_EQ(host.read("QUENTR01.LOG"), "Sent A.TXT 1\r\n");
  EXPECT_EQ(host.order(), "rel1\nrel2\ndsz\ncap1\ncap2\n");
}

// A pass in the background of its terminal is never stopped by the
// system for using that terminal: it asks nothing, and after a failure it
// waits for no key.
TEST(PassOnATerminal, APassInTheBackgroundOfItsTerminalIsNotStopped) {
  const struct {
    const char* name;
    const char* term;
    bool control_file;
    const char* result_log;
    const char* order;
  } cases[] = {
      {"a pass that asks the terminal", "xterm", true, "Sent A.TXT 1\r\n",
       "rel1\nrel2\ndsz\ncap1\ncap2\n"},
      // The control file is missing: the report ends the pass.
      {"a failure report", nullptr, false, "", "rel1\nrel2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    write_send(host);
    if (!c.control_file) {
      std::remove((host.main_directory() + "QUENTR01.CTL").c_str());
    }
    const TerminalRun run = run_on_terminal(host, true, c.term);
    EXPECT_EQ(run.status, 0) << (run.status == kPassStopped ? "stopped" : "") << run.shown;
    EXPECT_EQ(queries_in(run.shown), 0) << run.shown;
    EXPECT_EQ(run.shown.find("Hit any key"), std::string::npos) << run.shown;
    EXPECT_EQ(host.read("QUENTR01.LOG"), c.result_log);
    EXPECT_EQ(host.order(), c.order);
  }
}

}  // namespace
}  // namespace scenarios
