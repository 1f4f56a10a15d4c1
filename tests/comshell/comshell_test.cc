// Runs the built comshell as a child process in a fresh directory, with a
// PATH that holds only the stand-in programs dsz and fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "posix/child_process.h"
#include "posix/stream_files.h"
#include "testing/child_runs.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::read_whole_file;
using platform::write_whole_file;

constexpr std::chrono::seconds kLimit{60};
// Far beyond the moment a signal takes to end a process, however busy the
// machine; far below the run of what it cuts short.
constexpr std::chrono::seconds kEndAfterSignalLimit{10};

// Polls the condition until it holds, at most kLimit.
bool wait_for(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Whether the process has set a handler for the signal (its SigCgt line).
bool catches(int process_id, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(process_id) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigCgt:")) {
      const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
      return ((caught >> (signal_number - 1)) & 1) != 0;
    }
  }
  return false;
}

// Whether the process holds the file open (a FIFO too, which
// std::filesystem does not compare).
bool holds_open(int process_id, const fs::path& file) {
  struct stat wanted {};
  if (stat(file.c_str(), &wanted) != 0) {
    return false;
  }
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(process_id) + "/fd", error)) {
    struct stat held {};
    if (stat(entry.path().c_str(), &held) == 0 && held.st_dev == wanted.st_dev &&
        held.st_ino == wanted.st_ino) {
      return true;
    }
  }
  return false;
}

// Sets a limit of this process for the start of a child, which inherits it.
class LimitForChild {
 public:
  LimitForChild(int resource, rlim_t value) : resource_(resource) {
    getrlimit(resource_, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = value;
    setrlimit(resource_, &limit);
  }
  ~LimitForChild() { setrlimit(resource_, &saved_); }
  LimitForChild(const LimitForChild&) = delete;
  LimitForChild& operator=(const LimitForChild&) = delete;

 private:
  int resource_;
  rlimit saved_{};
};

struct Ended {
  int status = -1;
  std::string output;
  std::string error;
};

class Comshell : public ::testing::Test {
 protected:
  Comshell() {
    for (const char* name : {"work", "bin", "io"}) {
      fs::create_directory(root.path() / name);
    }
    fs::copy_file(ARGUMENT_RECORDER, root.path() / "bin" / "dsz");
    fs::copy_file(ARGUMENT_RECORDER, root.path() / "bin" / "fails");
  }

  fs::path work() const { return root.path() / "work"; }
  std::string in_work(const std::string& name) const { return (work() / name).string(); }

  // comshell with these arguments in the work directory; env sets the PATH,
  // since a child takes the environment of the test.
  posix::ChildRequest comshell_request(const std::vector<std::string>& arguments) const {
    posix::ChildRequest request;
    request.program = "/usr/bin/env";
    request.arguments = {"PATH=" + root.name("bin"), comshell};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.directory = work().string();
    return request;
  }

  // comshell with these arguments, in the work directory, the input given on
  // its standard input.
  Ended run(const std::vector<std::string>& arguments, const std::string& input = "") {
    write_whole_file(root.path() / "io" / "in", input);
    posix::OpenedStream in = posix::open_stream(root.name("io/in"), posix::StreamMode::kRead);
    posix::OpenedStream out = posix::open_stream(root.name("io/out"), posix::StreamMode::kCreate);
    posix::OpenedStream err = posix::open_stream(root.name("io/err"), posix::StreamMode::kCreate);
    posix::ChildRequest request = comshell_request(arguments);
    request.standard_input = in.value;
    request.standard_output = out.value;
    request.standard_error = err.value;
    posix::StartedChild started = posix::start_child(request);
    for (posix::StreamHandle handle : {in.value, out.value, err.value}) {
      posix::close_stream(handle);
    }
    Ended result;
    EXPECT_EQ(started.outcome, posix::StartOutcome::kStarted);
    if (started.outcome != posix::StartOutcome::kStarted) {
      return result;
    }
    posix::ChildEnd end = posix::wait_child(started.process_id, kLimit);
    EXPECT_FALSE(end.timed_out);
    EXPECT_TRUE(end.exited);
    result.status = end.status;
    result.output = read_whole_file(root.path() / "io" / "out");
    result.error = read_whole_file(root.path() / "io" / "err");
    return result;
  }

  Ended run_line(const std::string& line) { return run({"/C", line}); }

  // What the stand-in programs recorded, in the work directory.
  std::string recorded() const {
    return fs::exists(work() / "arguments.txt") ? read_whole_file(work() / "arguments.txt") : "";
  }

  // Every file of the work directory with its bytes ("/" for a directory).
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(work())) {
      std::string name = fs::relative(entry.path(), work()).string();
      files[name] = entry.is_directory() ? "/" : read_whole_file(entry.path());
    }
    return files;
  }

  platform::TestDirectory root;
  std::string comshell = COMSHELL_PROGRAM;  // the program file run
};

using Files = std::map<std::string, std::string>;

TEST_F(Comshell, DeletesTheBatchListAndTheWorkLogWhateverTheirCase) {
  const struct {
    const char* stored;
    const char* line;
  } cases[] = {
      {"@quentra.lst", "del @QUENTRA.LST"},
      {"@TorMave.Lst", "del @TORMAVE.LST"},
      {"DSZWORK.LOG", "del dszwork.log"},
      {"dszwork.log", "del dszwork.log"},
  };
  for (const auto& c : cases) {
    write_whole_file(work() / c.stored, "stale\r\n");
    write_whole_file(work() / "kept.txt", "kept");
    Ended result = run_line(c.line);
    EXPECT_EQ(result.status, 0) << c.line;
    EXPECT_EQ(result.output + result.error, "") << c.line;
    EXPECT_EQ(snapshot(), (Files{{"kept.txt", "kept"}})) << c.line;
  }
}

TEST_F(Comshell, AppendsTheWorkLogToTheSystemLogUpToItsEndOfText) {
  const std::string host = root.name("HOST");  // stored as "host"
  const struct {
    const char* existing;  // the system log's name and bytes before; none when empty
    const char* bytes;
    const char* after;  // the name it has afterwards
  } cases[] = {
      {"system.log", "earlier\r\n", "system.log"},
      {"SYSTEM.LOG", "", "SYSTEM.LOG"},
      {"", "", "SYSTEM.LOG"},
  };
  for (const auto& c : cases) {
    fs::remove_all(root.path() / "host");
    fs::create_directory(root.path() / "host");
    if (*c.existing) {
      write_whole_file(root.path() / "host" / c.existing, c.bytes);
    }
    write_whole_file(work() / "DSZWORK.LOG",
                     "Z  1 2400 bps\r\nz  2 2400 bps\r\n\x1a"
                     "DSZ pads\r\n");
    Ended result = run_line("Type dszwork.log >> " + host + "/SYSTEM.LOG");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output + result.error, "");
    std::map<std::string, std::string> logs;
    for (const fs::directory_entry& entry : fs::directory_iterator(root.path() / "host")) {
      logs[entry.path().filename().string()] = read_whole_file(entry.path());
    }
    EXPECT_EQ(logs, (Files{{c.after, std::string(c.bytes) + "Z  1 2400 bps\r\nz  2 2400 bps\r\n"}}))
        << c.existing;
  }
}

// TYPE into its own file (by any name: a case, a path, a link) copies what
// the file held when it began, once.
TEST_F(Comshell, TypeIntoItsOwnFileCopiesItOnce) {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) {
    bytes += static_cast<char>('a' + i % 26);
  }
  fs::create_directory(work() / "sub");
  const std::string lines[] = {"type own.txt >> own.txt", "TYPE OWN.TXT>>Own.Txt",
                               "type own.txt >> sub/../own.txt", "type own.txt >> linked.txt"};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    fs::remove(work() / "linked.txt");
    write_whole_file(work() / "own.txt", bytes);
    fs::create_hard_link(work() / "own.txt", work() / "linked.txt");
    Ended result;
    {
      // A copy that never ends meets the limit and fails, before the disk is full.
      const LimitForChild limit(RLIMIT_FSIZE, 4 * bytes.size());
      result = run_line(line);
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output + result.error, "");
    EXPECT_EQ(fs::file_size(work() / "own.txt"), 2 * bytes.size());
    EXPECT_TRUE(read_whole_file(work() / "own.txt") == bytes + bytes);
  }
}

// A hangup, a stop or an interrupt ends a built-in at once, however long it
// would run, and with it comshell.
TEST_F(Comshell, AStopSignalEndsABuiltInAtOnce) {
  // Read at some gigabytes a second: minutes of copying.
  const fs::path huge = work() / "huge.txt";
  std::ofstream(huge).close();
  fs::resize_file(huge, std::uintmax_t{1} << 40);
  const fs::path fifo = work() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    const fs::path* held;  // open once the built-in runs
  } cases[] = {
      {"a huge file", {"/C", "type huge.txt > /dev/null"}, &huge},
      {"a pipe that stays silent", {"/C", "type fifo"}, &fifo},
      // The program is passed the signal; TYPE, which would read on, is ended.
      {"beside a program", {"/C", "type fifo | dsz"}, &fifo},
  };
  for (const auto& c : cases) {
    for (const int signal_number : {SIGHUP, SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(signal_number));
      const posix::StartedChild started = posix::start_child(comshell_request(c.arguments));
      ASSERT_EQ(started.outcome, posix::StartOutcome::kStarted);
      // The FIFO's writer, for TYPE to read from; never written.
      platform::Descriptor writer;
      if (c.held == &fifo) {
        writer.reset(open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
      }
      const int id = started.process_id;
      EXPECT_TRUE(wait_for([&] { return catches(id, signal_number) && holds_open(id, *c.held); }));
      kill(id, signal_number);
      const posix::ChildEnd end = posix::wait_child(id, kEndAfterSignalLimit);
      EXPECT_FALSE(end.timed_out) << "still running";
      EXPECT_TRUE(!end.exited && end.status == signal_number) << end.status;
    }
  }
}

// The sysop's own session outlives such a signal to the pass's group: the
// next line typed still runs.
TEST_F(Comshell, AnInteractiveSessionOutlivesAHangup) {
  const fs::path fifo = work() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const int signal_number : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    // Read and write: comshell finds no end of its input while it waits.
    const platform::Descriptor input(open(fifo.c_str(), O_RDWR | O_CLOEXEC));
    const platform::Descriptor output(
        open(root.name("io/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    posix::ChildRequest request = comshell_request({});
    request.standard_input = input.get();
    request.standard_output = output.get();
    const posix::StartedChild started = posix::start_child(request);
    ASSERT_EQ(started.outcome, posix::StartOutcome::kStarted);
    const int id = started.process_id;
    EXPECT_TRUE(wait_for([&] { return catches(id, signal_number); }));
    kill(id, signal_number);
    const std::string typed = "echo after\nexit\n";
    ASSERT_EQ(write(input.get(), typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    const posix::ChildEnd end = posix::wait_child(id, kLimit);
    EXPECT_TRUE(end.exited && end.status == 0) << end.status;
    EXPECT_EQ(read_whole_file(root.path() / "io" / "out"), "after\r\n");
  }
}

TEST_F(Comshell, StartsDszFromThePathWithTheTenWords) {
  const std::string list = "@" + in_work("@QUENTRA.LST");
  const std::string expected =
      "[port]\n[1]\n[handshake]\n[on;]\n[estimate]\n[0]\n[2400]\n[sz]\n[-m]\n[" + list + "]\n--\n";
  Ended result = run_line("dsz port 1 handshake on; estimate 0 2400 sz -m " + list);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output + result.error, "");
  EXPECT_EQ(recorded(), expected);

  // The same line as several words after a lower-case /c.
  fs::remove(work() / "arguments.txt");
  result = run(
      {"/c", "DSZ", "port", "1", "handshake", "on;", "estimate", "0", "2400", "sz", "-m", list});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(recorded(), expected);
}

TEST_F(Comshell, RunsAProgramNamedByItsPath) {
  Ended result = run_line(root.name("BIN/dsz") + " x");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(recorded(), "[x]\n--\n");
}

// Where an installation keeps dsz: beside comshell, searched after PATH. The
// program is copied, since the system names it by where its file really is.
TEST_F(Comshell, LooksForProgramsOnPathThenBesideItself) {
  const fs::path home = root.path() / "home";
  fs::create_directory(home);
  fs::copy_file(ARGUMENT_RECORDER, home / "helper");
  // Would end with 0 and record nothing, were it found before PATH's.
  fs::create_symlink("/bin/true", home / "fails");
  {
    SCOPED_TRACE("not beside the built comshell");
    const Ended result = run_line("helper");
    EXPECT_NE(result.error, "");
    EXPECT_EQ(recorded(), "");
  }
  fs::copy_file(COMSHELL_PROGRAM, home / "comshell");
  fs::permissions(home / "comshell", fs::perms::owner_all);
  comshell = (home / "comshell").string();
  {
    SCOPED_TRACE("beside the copy");
    const Ended result = run_line("helper x");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(recorded(), "[x]\n--\n");
  }
  fs::remove(work() / "arguments.txt");
  {
    SCOPED_TRACE("PATH first");
    const Ended result = run_line("fails y");
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(recorded(), "[y]\n--\n");
  }
}

TEST_F(Comshell, AnEmptyCommandLineReadsStandardInput) {
  const struct {
    std::vector<std::string> arguments;
    const char* input;
    const char* output;
  } cases[] = {
      {{}, "", ""},
      {{"/C"}, "echo not read\n", ""},
      {{"/C", ""}, "", ""},
      {{}, "\n  \r\n@\n", ""},
      {{}, "echo one\r\necho two\n", "one\r\ntwo\r\n"},
      {{}, "echo one\nExit\necho two\n", "one\r\n"},
      {{}, "echo one\necho two", "one\r\ntwo\r\n"},
      {{}, "echo off\necho\necho on\necho\n", "ECHO is off\r\nECHO is on\r\n"},
  };
  for (const auto& c : cases) {
    Ended result = run(c.arguments, c.input);
    EXPECT_EQ(result.status, 0) << c.input;
    EXPECT_EQ(result.output, c.output) << c.input;
    EXPECT_EQ(result.error, "") << c.input;
  }
}

TEST_F(Comshell, LeavesTheRestOfItsInputToTheProgramsItStarts) {
  Ended result = run({}, "dsz\nhello there\r\n");
  EXPECT_EQ(result.output, "hello there\r\n");
  EXPECT_EQ(result.error, "");
}

TEST_F(Comshell, EndsWithTheStatusOfTheLastStage) {
  const struct {
    std::vector<std::string> arguments;
    const char* input;
    int status;
  } cases[] = {
      {{"/C", "fails"}, "", 3},
      {{"/C", "FAILS x"}, "", 3},
      {{"/C", "fails | dsz"}, "", 0},
      {{"/C", "dsz | fails"}, "", 3},
      {{"/C", "echo x | fails"}, "", 3},
      {{"/C", "fails | del nothing.here"}, "", 1},
      // The programs read the rest of standard input unless given another.
      {{}, "echo x | fails\n", 3},
      {{}, "echo x | fails\necho y\n", 0},
      {{}, "echo x | fails\nexit\n", 0},
  };
  for (const auto& c : cases) {
    Ended result = run(c.arguments, c.input);
    EXPECT_EQ(result.status, c.status) << (c.arguments.empty() ? c.input : c.arguments.back());
  }
}

TEST_F(Comshell, RefusesBadInputWithAMessageAndChangesNothing) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"nosuch arg", "Bad command or file name\r\n"},
      {"nosuch > new.txt", "Bad command or file name\r\n"},
      {"dsz | nosuch", "Bad command or file name\r\n"},
      {"plain.txt", "Bad command or file name\r\n"},
      // Found, but no program the system can start.
      {"garbage", "Bad command or file name\r\n"},
      {"./plain.txt", "Bad command or file name\r\n"},
      {"echo hi >", "Syntax error\r\n"},
      {"echo hi >> ", "Syntax error\r\n"},
      {"echo hi > | dsz", "Syntax error\r\n"},
      {"dsz <", "Syntax error\r\n"},
      {"echo hi |", "Syntax error\r\n"},
      {"type missing.txt", "File not found\r\n"},
      {"type nodir/missing.txt", "Path not found\r\n"},
      {"type ADIR/missing.txt", "File not found\r\n"},
      {"type", "Required parameter missing\r\n"},
      {"del *.zzz", "File not found\r\n"},
      {"del missing.txt", "File not found\r\n"},
      {"del nodir/*.txt", "Path not found\r\n"},
      {"del", "Required parameter missing\r\n"},
      {"erase plain.txt out.txt", "Too many parameters - out.txt\r\n"},
      {"del adir", "Access denied\r\n"},
      {"echo hi > nodir/new.txt", "Path not found\r\n"},
      {"echo hi > adir", "Access denied\r\n"},
      {"echo hi >> ADIR", "Access denied\r\n"},
      {"dsz < missing.txt", "File not found\r\n"},
      // The input is opened first: the output file is left as it was.
      {"dsz < missing.txt > out.txt", "File not found\r\n"},
      {"cd nodir", "Invalid directory\r\n"},
      {"cd plain.txt", "Invalid directory\r\n"},
  };
  write_whole_file(root.path() / "bin" / "garbage", "neither a script nor a program\n");
  fs::permissions(root.path() / "bin" / "garbage", fs::perms::owner_all);
  for (const auto& c : cases) {
    fs::remove_all(work());
    fs::create_directory(work());
    write_whole_file(work() / "plain.txt", "plain");
    write_whole_file(work() / "out.txt", "old");
    fs::create_directory(work() / "adir");
    const Files before = snapshot();
    Ended result = run_line(c.line);
    EXPECT_EQ(result.error, c.error) << c.line;
    EXPECT_EQ(result.output, "") << c.line;
    EXPECT_EQ(result.status, 1) << c.line;
    EXPECT_EQ(snapshot(), before) << c.line;
  }
}

// The one program of a /C line without redirection takes comshell's own
// process, which the pass waits for; any other line starts its programs as
// children.
TEST_F(Comshell, ALoneProgramRunsAsComshellItself) {
  write_whole_file(root.path() / "bin" / "ownpid",
                   "#!/bin/sh\n"
                   "echo $$ > pid.txt\n"
                   "exit 5\n");
  fs::permissions(root.path() / "bin" / "ownpid", fs::perms::owner_all);
  const struct {
    const char* line;
    bool in_place;
    int status;
  } cases[] = {
      {"ownpid", true, 5},         {"OWNPID with words", true, 5}, {"ownpid > out.txt", false, 5},
      {"dsz < pid.txt", false, 0}, {"echo x | ownpid", false, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    write_whole_file(work() / "pid.txt", "none\n");
    const posix::StartedChild started = posix::start_child(comshell_request({"/C", c.line}));
    ASSERT_EQ(started.outcome, posix::StartOutcome::kStarted);
    const posix::ChildEnd end = posix::wait_child(started.process_id, kLimit);
    EXPECT_TRUE(end.exited && end.status == c.status) << end.status;
    const std::string pid = read_whole_file(work() / "pid.txt");
    if (c.in_place) {
      EXPECT_EQ(pid, std::to_string(started.process_id) + "\n");
    } else {
      EXPECT_NE(pid, std::to_string(started.process_id) + "\n");
    }
  }
}

TEST_F(Comshell, RefusesAnUnknownSwitch) {
  Ended result = run({"/K", "echo hi"});
  EXPECT_EQ(result.error, "Invalid switch - /K\r\n");
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.status, 1);
}

TEST_F(Comshell, AnUnbalancedQuoteRunsToTheEndOfTheLine) {
  Ended result = run_line(R"(dsz a "b > c | d)");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(recorded(), "[a]\n[b > c | d]\n--\n");
  EXPECT_EQ(snapshot(), (Files{{"arguments.txt", recorded()}}));

  result = run_line(R"(echo "a > b)");
  EXPECT_EQ(result.output, "\"a > b\r\n");
  EXPECT_EQ(result.error, "");
}

TEST_F(Comshell, SplitsArgumentsAsTheCRuntimeDoes) {
  Ended result = run_line(R"(dsz "a b"  c\"d "" e\\"f g" \\server)");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(recorded(), "[a b]\n[c\"d]\n[]\n[e\\f g]\n[\\\\server]\n--\n");
}

TEST_F(Comshell, PipesAndRedirections) {
  write_whole_file(work() / "input.txt", "from a file\r\n");
  const struct {
    const char* line;
    const char* output;
    Files files;  // beside input.txt and arguments.txt
  } cases[] = {
      {"echo hello| dsz", "hello\r\n", {}},
      // As on DOS, ECHO keeps the blanks before a "|" or ">".
      {"echo hello | dsz | DSZ > OUT.TXT", "", {{"out.txt", "hello \r\n"}}},
      {"dsz < INPUT.TXT", "from a file\r\n", {}},
      {"dsz<input.txt>copy.txt", "", {{"copy.txt", "from a file\r\n"}}},
      {"type Input.Txt | dsz", "from a file\r\n", {}},
      {"echo appended>>OUT.TXT", "", {{"out.txt", "before\r\nappended\r\n"}}},
      {"echo replaced >OUT.TXT", "", {{"out.txt", "replaced \r\n"}}},
      {"echo x > OUT.TXT | dsz", "", {{"out.txt", "x  \r\n"}}},
      {"@echo quiet", "quiet\r\n", {}},
      {"echo \"a|b\" > \"new file\"", "", {{"new file", "\"a|b\" \r\n"}}},
  };
  for (const auto& c : cases) {
    fs::remove(work() / "arguments.txt");
    fs::remove(work() / "copy.txt");
    fs::remove(work() / "new file");
    write_whole_file(work() / "out.txt", "before\r\n");
    Ended result = run_line(c.line);
    EXPECT_EQ(result.output, c.output) << c.line;
    EXPECT_EQ(result.error, "") << c.line;
    EXPECT_EQ(result.status, 0) << c.line;
    Files files = snapshot();
    files.erase("arguments.txt");
    files.erase("input.txt");
    Files expected = c.files;
    if (!expected.count("out.txt")) {
      expected["out.txt"] = "before\r\n";
    }
    EXPECT_EQ(files, expected) << c.line;
  }
}

TEST_F(Comshell, ABigPipeNeitherStallsNorLosesBytes) {
  std::string big;
  for (int i = 0; i < 300000; ++i) {
    big += static_cast<char>('a' + i % 26);
  }
  write_whole_file(work() / "big.txt", big);
  // A built-in filling a pipe while its reader runs.
  Ended result = run_line("type big.txt | dsz > copy.txt");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_whole_file(work() / "copy.txt"), big);
  // A program writing into a built-in, which reads nothing.
  result = run_line("dsz < big.txt | echo done");
  EXPECT_EQ(result.output, "done\r\n");
  EXPECT_EQ(result.status, 0);
  // Two programs.
  result = run_line("dsz < big.txt | dsz > copy2.txt");
  EXPECT_EQ(read_whole_file(work() / "copy2.txt"), big);
}

TEST_F(Comshell, ChangesDirectoryForTheLinesAfter) {
  fs::create_directory(work() / "sub");
  write_whole_file(work() / "sub" / "x.txt", "inner\r\n");
  Ended result = run({}, "cd SUB\ntype x.txt\nCHDIR\n");
  EXPECT_EQ(result.output, "inner\r\n" + fs::canonical(work() / "sub").string() + "\r\n");
  EXPECT_EQ(result.error, "");
}

TEST_F(Comshell, DeletesWithWildcards) {
  for (const char* name : {"a.log", "B.LOG", "c.txt"}) {
    write_whole_file(work() / name, "x");
  }
  Ended result = run_line("erase *.log");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(snapshot(), (Files{{"c.txt", "x"}}));
}

TEST_F(Comshell, PromptsWithTheCurrentDirectoryWhenItsInputIsATerminal) {
  platform::TerminalPair terminal;
  posix::OpenedStream err = posix::open_stream(root.name("io/err"), posix::StreamMode::kCreate);
  posix::ChildRequest request = comshell_request({});
  request.standard_input = terminal.slave();
  request.standard_output = terminal.slave();
  request.standard_error = err.value;
  posix::StartedChild started = posix::start_child(request);
  posix::close_stream(err.value);
  ASSERT_EQ(started.outcome, posix::StartOutcome::kStarted);

  // Each line is typed once its prompt is there, so the terminal's echo of
  // it falls in a known place.
  const std::string prompt = fs::canonical(work()).string() + ">";
  std::string seen;
  auto read_until = [&](const std::string& end) {
    while (!seen.ends_with(end)) {
      std::string more = terminal.read_some(platform::kChildLimit);
      if (more.empty()) {
        ADD_FAILURE() << "no " << end << " after " << seen;
        return;
      }
      seen += more;
    }
  };
  read_until(prompt);
  terminal.type("echo hi\n");
  read_until("hi\r\n" + prompt);
  // ECHO OFF hides the prompt.
  terminal.type("echo off\n");
  terminal.type("exit\n");
  // The terminal's echo is written out after the input is taken; echo not
  // yet written when the last user of the terminal closes it is lost, so it
  // is read before comshell is waited for.
  read_until("echo off\nexit\n");
  posix::ChildEnd end = posix::wait_child(started.process_id, platform::kChildLimit);
  seen += terminal.read_rest();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(seen, prompt + "echo hi\nhi\r\n" + prompt + "echo off\nexit\n");
  EXPECT_EQ(read_whole_file(root.path() / "io" / "err"), "");
}

// A hangup, a stop or an interrupt that reaches comshell goes on to the
// program it runs, and comshell waits for that program and ends with its
// status, as the pass that waits for comshell needs. A lone program runs in
// comshell's place and gets the signal itself; with a redirection comshell
// starts it as a child and passes the signal on.
TEST_F(Comshell, PassesHangupsOnToTheProgramItRunsAndWaitsForIt) {
  write_whole_file(root.path() / "bin" / "hold",
                   "#!/bin/sh\n"
                   "PATH=/usr/bin:/bin\n"
                   "trap 'echo passed on > got; exit 7' HUP TERM INT QUIT\n"
                   "echo $$ > ready\n"
                   "i=0; while [ $i -lt 6000 ]; do sleep 0.05; i=$((i+1)); done\n");
  fs::permissions(root.path() / "bin" / "hold", fs::perms::owner_all);
  write_whole_file(work() / "input.txt", "");
  for (const char* line : {"hold", "hold > held.txt", "hold < input.txt"}) {
    for (const int signal_number : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
      SCOPED_TRACE(std::string(line) + ", signal " + std::to_string(signal_number));
      fs::remove(work() / "ready");
      fs::remove(work() / "got");
      const posix::StartedChild started = posix::start_child(comshell_request({"/C", line}));
      ASSERT_EQ(started.outcome, posix::StartOutcome::kStarted);
      ASSERT_TRUE(wait_for([&] {
        return fs::exists(work() / "ready") && read_whole_file(work() / "ready").ends_with("\n");
      }));
      const bool in_place =
          read_whole_file(work() / "ready") == std::to_string(started.process_id) + "\n";
      EXPECT_EQ(in_place, std::string(line) == "hold");
      // To comshell alone, not to its process group.
      kill(started.process_id, signal_number);
      const posix::ChildEnd end = posix::wait_child(started.process_id, kLimit);
      EXPECT_TRUE(end.exited && end.status == 7) << end.status;
      EXPECT_EQ(read_whole_file(work() / "got"), "passed on\n");
    }
  }
}

}  // namespace
