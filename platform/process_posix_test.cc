// The process services seen from outside: the probe writes to the console
// and runs commands in a child process, with record_arguments standing in
// for the interpreter.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.h"
#include "testing/child_runs.h"
#include "testing/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The report of a run_command failure in the probe's "run" case, which
// calls it on line 2001 (07D1) of probe.cc (unit 7B70).
const std::string kIllegalFunctionCall =
    "\r\nIllegal function call in line 0 of module QUENTRAX at address 7B70:07D1\r\n";

// What record_arguments writes for an interpreter started with `arguments`.
std::string recorded(const std::string& interpreter, const std::vector<std::string>& arguments) {
  // Brackets around each string show where an argument begins and ends: {"/C", "del x"} gives [/C]
  // and [del x] on lines of their own, so a command split at its blank, or stripped of outer
  // blanks, would not match.
  std::string record = "[" + interpreter + "]\n";
  for (const auto& argument : arguments) {
    record += "[" + argument + "]\n";
  }
  return record + "--\n";
}

// None means that no record was written, which the tests take as proof that no interpreter ran. An
// empty file would come back as an empty string instead.
std::optional<std::string> record_if_any(const std::string& name) {
  if (!fs::exists(name)) {
    return std::nullopt;
  }
  return read_whole_file(name);
}

// environment_value turns an absent entry into an empty text, so the two empty results mean "not
// found". A lookup that ignored case would return the lower-case variable's value for both.
TEST(EnvironmentPosixTest, LooksUpTheProcessEnvironmentTellingCase) {
  const ScopedVariable upper("QUENTRAX", nullptr);
  const ScopedVariable lower("quentrax", "c:\\host\\");
  // Blanks at both ends must survive: unlike the command tail, an environment value is not
  // trimmed.
  const ScopedVariable trailing("QT_TEST_TRAILING", " value ");
  EXPECT_EQ(environment_value("QUENTRAX"), "");
  EXPECT_EQ(environment_value("quentrax"), "c:\\host\\");
  EXPECT_EQ(environment_value("Quentrax"), "");
  EXPECT_EQ(environment_value("QT_TEST_TRAILING"), " value ");
}

// Comparing the optional with a text also checks that it holds one, since an empty optional never
// equals a value. That is what separates the variable set empty from the one not set.
TEST(EnvironmentPosixTest, AVariableSetEmptyIsFoundAndOneNotSetIsNot) {
  const ScopedVariable empty("QT_TEST_EMPTY", "");
  const ScopedVariable unset("QT_TEST_UNSET", nullptr);
  // The value holds a "=" on purpose. The entry reads QT_TEST_SET=a=b, so the value must start
  // after the first "=", and a search for the name QT_TEST_SET=a would find "b" if
  // environment_variable did not turn such names away first.
  const ScopedVariable set("QT_TEST_SET", "a=b");
  EXPECT_EQ(environment_variable("QT_TEST_EMPTY"), "");
  EXPECT_EQ(environment_variable("QT_TEST_UNSET"), std::nullopt);
  EXPECT_EQ(environment_variable("QT_TEST_SET"), "a=b");
  // Names that no entry can carry are not found, and not a failure.
  EXPECT_EQ(environment_variable("QT_TEST_SET=a"), std::nullopt);
  EXPECT_EQ(environment_variable(""), std::nullopt);
}

TEST(ConsolePosixTest, RedirectedOutputIsNotWrappedAndHasNoScreenControls) {
  TestDirectory directory;
  const std::string output = directory.name("output");
  run_probe_into_file({"console"}, output);
  // The fit rule between texts holds for a file too: 10 + 70 characters fill the 80 columns
  // exactly and stay together, while 10 + 75 make 85, so the b's start a new line. The 100 c's
  // stay in one piece because a text is broken inside itself only on a terminal, and clearing the
  // screen leaves no bytes.
  EXPECT_EQ(read_whole_file(output), "Directory " + std::string(70, 'a') + "\r\n" +
                                         "Directory \r\n" + std::string(75, 'b') + "\r\n" +
                                         std::string(100, 'c') + "\r\n" + "\a" + "d\r\n");
}

// The console text the program holds back goes out before a word on
// standard error and at the end: on one console they stand in the order
// written.
TEST(ConsolePosixTest, HeldConsoleTextKeepsItsPlaceBeforeStandardError) {
  TestDirectory directory;
  const Descriptor input(open_or_throw("/dev/null", O_RDONLY));
  const Descriptor both(open_or_throw(directory.name("both"), O_WRONLY | O_CREAT | O_TRUNC));
  posix::ChildRequest request;
  request.program = kProbe;
  request.arguments = {"console_and_error"};
  request.standard_input = input.get();
  request.standard_output = both.get();
  // Both streams share one descriptor and so one file position, which makes the file show the
  // order of the writes. With two separately opened descriptors each stream would write from its
  // own position.
  request.standard_error = both.get();
  const posix::ChildEnd end = run_child(request);
  EXPECT_TRUE(end.exited && end.status == 0);
  // The first text has to be flushed by write_standard_error, or "said" would come first. Nothing
  // follows "after" to push it out, so it is written when the held text is destroyed at the
  // program's normal end.
  EXPECT_EQ(read_whole_file(directory.name("both")), "held\r\nsaid\nafter");
}

TEST(ConsolePosixTest, OnATerminalLongTextTakesTwoRowsAndTheScreenIsCleared) {
  TerminalPair terminal;
  const Descriptor input(open_or_throw("/dev/null", O_RDONLY));
  posix::ChildRequest request;
  request.program = kProbe;
  request.arguments = {"console"};
  request.standard_input = input.get();
  request.standard_output = terminal.slave();
  const posix::ChildEnd end = run_child(request);
  EXPECT_TRUE(end.exited);
  // The 80-column first line gets a single line end, because lay_out_console_text breaks a full
  // row only when another character follows. The 100 c's do go on, so they are cut after 80 and
  // the last 20 take the next row.
  EXPECT_EQ(terminal.read_rest(), "Directory " + std::string(70, 'a') + "\r\n" + "Directory \r\n" +
                                      std::string(75, 'b') + "\r\n" + std::string(80, 'c') +
                                      "\r\n" + std::string(20, 'c') + "\r\n" + "\x1b[2J\x1b[H" +
                                      "\a" + "d\r\n");
}

TEST(ConsolePosixTest, AReaderThatHasGoneDoesNotEndTheProgram) {
  const posix::Pipe pipe = posix::make_pipe().value;
  // Closed before the probe starts, so that its output finds no reader from the first write on.
  // Left at its default action, SIGPIPE would then end the probe and `exited` would be false.
  posix::close_stream(pipe.read_end);
  posix::ChildRequest request;
  request.program = kProbe;
  request.arguments = {"console"};
  request.standard_output = pipe.write_end;
  const posix::ChildEnd end = run_child(request);
  posix::close_stream(pipe.write_end);
  EXPECT_TRUE(end.exited) << "ended by signal " << end.status;
  EXPECT_EQ(end.status, 0);
}

// Runs commands through the probe with COMSPEC naming record_arguments. The settings travel by
// environment, from the test to the probe and on to the interpreter it starts; a test that needs
// another value declares a ScopedVariable of its own over the fixture's.
class RunCommandTest : public ::testing::Test {
 protected:
  // Runs the probe's "run" case with standard output redirected to a file:
  // "before ", the command, then `after` as a console line.
  std::string run(const std::string& command, const std::string& after = "after") {
    const std::string output = directory_.name("output");
    run_probe_into_file({"run", command, after}, output);
    return read_whole_file(output);
  }

  std::optional<std::string> record() const { return record_if_any(record_); }

  // The order of these members matters: record_ is built from directory_, and record_to_ takes a
  // pointer into record_, so each must be initialized before the next.
  TestDirectory directory_;
  const std::string record_ = directory_.name("record");
  ScopedVariable record_to_{"RECORD_ARGUMENTS_TO", record_.c_str()};
  ScopedVariable say_{"RECORD_ARGUMENTS_SAY", nullptr};
  ScopedVariable comspec_{"COMSPEC", kRecordArguments.c_str()};
};

TEST_F(RunCommandTest, TheTextGoesWholeAfterSlashC) {
  // 4 + 4092 characters make 4096, exactly kLongestCommand, and still run. One more makes 4097,
  // which run_command refuses before it looks for an interpreter, so that case leaves no record.
  const std::string longest = "del " + std::string(4092, 'x');
  const struct {
    std::string command;
    std::optional<std::vector<std::string>> arguments;  // none: nothing started
    std::string output;
  } cases[] = {
      {longest, {{"/C", longest}}, "before after\r\n"},
      {longest + "x", std::nullopt, "before " + kIllegalFunctionCall},
      {"", {{}}, "before after\r\n"},
      {"   ", {{"/C", "   "}}, "before after\r\n"},
      {"dsz port 1 handshake on; estimate 0 2400 sz -m @C:\\OPUS\\@QUENTRA.LST",
       {{"/C", "dsz port 1 handshake on; estimate 0 2400 sz -m @C:\\OPUS\\@QUENTRA.LST"}},
       "before after\r\n"},
      {" Type  dszwork.log >> \"LOG\" ",
       {{"/C", " Type  dszwork.log >> \"LOG\" "}},
       "before after\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // A record left by the case before would pass for this one's, and would make the case that
    // starts nothing fail.
    fs::remove(record_);
    EXPECT_EQ(run(c.command), c.output);
    if (c.arguments) {
      EXPECT_EQ(record(), recorded(kRecordArguments, *c.arguments));
    } else {
      EXPECT_EQ(record(), std::nullopt) << "the interpreter was started";
    }
  }
}

// After the command, file_column reads the output file back to find the column, so these cases
// need a system that offers /proc/self/fd/1. The program's own count would stay at 7 and go wrong
// both ways: 7 + 5 would seem to fit after the 75 x's, and 7 + 75 would force a break after
// "done".
TEST_F(RunCommandTest, ConsoleGoesOnWhereTheCommandLeftRedirectedOutput) {
  const struct {
    std::string said;
    std::string after;
    std::string output;
  } cases[] = {
      // What the console wrote before comes first.
      {"[child]", "after", "before [child]after\r\n"},
      {"line\n", "after", "before line\nafter\r\n"},
      // 7 + 75 characters on the line: a 5-character text no longer fits.
      {std::string(75, 'x'), "after", "before " + std::string(75, 'x') + "\r\nafter\r\n"},
      // After a line end, 75 characters fit.
      {"done\r\n", std::string(75, 'y'), "before done\r\n" + std::string(75, 'y') + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    // The interpreter's output is set here, through the environment; the command text "echo" is
    // merely passed along and has no part in it.
    const ScopedVariable say("RECORD_ARGUMENTS_SAY", c.said.c_str());
    EXPECT_EQ(run("echo", c.after), c.output);
  }
}

// run_interpreter waits for the child but does not look at how it ended: once started, it counts
// as run. The directory "none" does not exist, so the record cannot be written.
TEST_F(RunCommandTest, TheCommandsOwnFailureIsNoFailureOfRunCommand) {
  // record_arguments ends with status 2 when it cannot write its record.
  const ScopedVariable record_to("RECORD_ARGUMENTS_TO", directory_.name("none/record").c_str());
  EXPECT_EQ(run("del missing.log"), "before after\r\n");
}

// command_interpreter accepts a COMSPEC that is not empty without checking it, so these cases fail
// when the child is started: no such file, a file without execute permission, a directory, and a
// path whose " /C" is taken as part of the file name.
TEST_F(RunCommandTest, AnInterpreterThatCannotBeStartedFailsWithFive) {
  write_whole_file(directory_.path() / "not-a-program", "echo no\n");
  fs::permissions(directory_.path() / "not-a-program", fs::perms::owner_read);
  const std::string cases[] = {
      directory_.name("missing"),
      directory_.name("not-a-program"),
      directory_.path().string(),
      kRecordArguments + " /C",
  };
  for (const auto& comspec : cases) {
    SCOPED_TRACE(comspec);
    const ScopedVariable variable("COMSPEC", comspec.c_str());
    EXPECT_EQ(run("del x"), "before " + kIllegalFunctionCall);
  }
}

TEST_F(RunCommandTest, ComspecIsTakenWholeAsThePath) {
  fs::create_directory(directory_.path() / "shell dir");
  const std::string interpreter = directory_.name("shell dir/my shell");
  fs::create_symlink(kRecordArguments, interpreter);
  const ScopedVariable variable("COMSPEC", interpreter.c_str());
  EXPECT_EQ(run("del x"), "before after\r\n");
  // The record carries the link's own path, not its target's, so the interpreter is started under
  // the name COMSPEC gives, blanks included.
  EXPECT_EQ(record(), recorded(interpreter, {"/C", "del x"}));
}

// Without COMSPEC the interpreter is comshell beside the running program,
// else comshell on PATH. The probe is copied, since the system names a
// program by where its file really is.
TEST_F(RunCommandTest, WithoutComspecComshellBesideTheProgramThenOnPath) {
  const fs::path home = directory_.path() / "home";
  const fs::path on_path = directory_.path() / "on path";
  const fs::path elsewhere = directory_.path() / "elsewhere";
  for (const auto& place : {home, on_path, elsewhere}) {
    fs::create_directory(place);
  }
  const fs::path probe = home / "probe";
  fs::copy_file(kProbe, probe);
  fs::permissions(probe, fs::perms::owner_all);
  // The directory "home" gets no comshell yet. The first three blocks depend on that, since one
  // beside the probe would be found before PATH is searched.
  fs::create_symlink(kRecordArguments, on_path / "comshell");
  fs::create_symlink(kRecordArguments, elsewhere / "comshell");

  // Starts the copied probe with a COMSPEC (null for not set), a PATH and a current directory of
  // the caller's choice, and returns what it wrote to standard output.
  const auto run_copy = [&](const char* comspec, const std::string& path,
                            const fs::path& directory) {
    const ScopedVariable variable("COMSPEC", comspec);
    const ScopedVariable search("PATH", path.c_str());
    const std::string output = directory_.name("output");
    const Descriptor input(open_or_throw("/dev/null", O_RDONLY));
    const Descriptor file(open_or_throw(output, O_WRONLY | O_CREAT | O_TRUNC));
    posix::ChildRequest request;
    request.program = probe.string();
    request.arguments = {"run", "del x", "after"};
    request.standard_input = input.get();
    request.standard_output = file.get();
    request.directory = directory.string();
    run_child(request);
    return read_whole_file(output);
  };
  // "home" comes first although it holds no comshell, so the search has to go on to the next
  // entry.
  const std::string path = home.string() + ":" + on_path.string();

  {
    SCOPED_TRACE("on PATH");
    fs::remove(record_);
    EXPECT_EQ(run_copy(nullptr, path, directory_.path()), "before after\r\n");
    EXPECT_EQ(record(), recorded((on_path / "comshell").string(), {"/C", "del x"}));
  }
  {
    SCOPED_TRACE("an empty COMSPEC is none");
    fs::remove(record_);
    EXPECT_EQ(run_copy("", path, directory_.path()), "before after\r\n");
    EXPECT_EQ(record(), recorded((on_path / "comshell").string(), {"/C", "del x"}));
  }
  {
    SCOPED_TRACE("the current directory is not searched, even for an empty PATH entry");
    fs::remove(record_);
    // The probe runs in "elsewhere", which does hold a comshell. Shells by custom read an empty
    // PATH entry as the current directory; if the search did so too, a record would appear.
    EXPECT_EQ(run_copy(nullptr, ":" + home.string(), elsewhere), "before " + kIllegalFunctionCall);
    EXPECT_EQ(record(), std::nullopt);
  }
  {
    SCOPED_TRACE("beside the program first");
    fs::create_symlink(kRecordArguments, home / "comshell");
    fs::remove(record_);
    // PATH still leads to a comshell of its own, so the record tells which of the two was chosen.
    EXPECT_EQ(run_copy(nullptr, on_path.string(), directory_.path()), "before after\r\n");
    EXPECT_EQ(record(), recorded((home / "comshell").string(), {"/C", "del x"}));
  }
}

// What the terminal's input holds now, without waiting for more.
std::string input_left(const TerminalPair& terminal) {
  std::string left;
  pollfd wanted{terminal.slave(), POLLIN, 0};
  char buffer[256];
  // A zero timeout makes poll report just what is there already, so the read never blocks. This
  // relies on the terminal being in raw mode: with line editing on, keys without a line end would
  // not count as readable.
  while (poll(&wanted, 1, 0) > 0) {
    const ssize_t got = read(terminal.slave(), buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    left.append(buffer, static_cast<std::size_t>(got));
  }
  return left;
}

TEST(RunCommandTerminalTest, ConsoleGoesOnAtTheColumnTheTerminalReports) {
  // "before " leaves the program's own count at 7.
  const std::string z75(75, 'z');
  const struct {
    const char* name;
    const char* term;
    bool input_is_terminal;
    std::string typed;  // ahead of the question: keys and the reply
    // The length of this text makes the column visible. A report of column 41 means 40 characters
    // on the line, so 41 more make 81 and force a break, while 40 more make 80 and still fit.
    std::string after;
    std::string shown;
    std::string left_for_input;
  } cases[] = {
      // Column 76 counted from 1: 75 characters stand on the line.
      {"near the end", "xterm", true, "\x1b[12;76R", "after!", "before \x1b[6n\r\nafter!\r\n", ""},
      {"keys before the reply", "xterm", true, "q\x1b[\x1b[3;41R", std::string(41, 'y'),
       "before \x1b[6n\r\n" + std::string(41, 'y') + "\r\n", "q\x1b["},
      {"keys after the reply", "xterm", true, "\x1b[3;41Rzz", std::string(40, 'y'),
       "before \x1b[6n" + std::string(40, 'y') + "\r\n", "zz"},
      // No answer: the column the program counted, where 75 more no longer fit.
      {"no answer", "xterm", true, "", z75, "before \x1b[6n\r\n" + z75 + "\r\n", ""},
      {"no answer, a key typed", "xterm", true, "k", z75, "before \x1b[6n\r\n" + z75 + "\r\n", "k"},
      // Not asked: the program's own count stands.
      {"a dumb terminal", "dumb", true, "", z75, "before \r\n" + z75 + "\r\n", ""},
      {"no terminal type", nullptr, true, "", z75, "before \r\n" + z75 + "\r\n", ""},
      {"input from elsewhere", "xterm", false, "", z75, "before \r\n" + z75 + "\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedVariable comspec("COMSPEC", kRecordArguments.c_str());
    const ScopedVariable record("RECORD_ARGUMENTS_TO", nullptr);
    const ScopedVariable say("RECORD_ARGUMENTS_SAY", nullptr);
    const ScopedVariable term("TERM", c.term);
    TerminalPair terminal;
    termios raw = terminal.modes();
    // Raw mode keeps the typed bytes from being echoed into the output, leaves line ends as
    // written, and lets keys be read without a line end.
    cfmakeraw(&raw);
    terminal.set_modes(raw);
    // The reply waits in the terminal's input before the question is asked. It survives because
    // terminal_cursor_column changes the modes with TCSANOW, which does not discard pending input
    // as TCSAFLUSH would.
    terminal.type(c.typed);
    const Descriptor elsewhere(open_or_throw("/dev/null", O_RDONLY));

    posix::ChildRequest request;
    request.program = kProbe;
    request.arguments = {"run", "del x", c.after};
    request.standard_input = c.input_is_terminal ? terminal.slave() : elsewhere.get();
    request.standard_output = terminal.slave();
    const posix::ChildEnd end = run_child(request);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(terminal.modes().c_lflag, raw.c_lflag) << "the terminal modes were not restored";
    // Keys that arrived around the reply return through put_back_keys, so the cases that expect
    // some need a system that grants the probe TIOCSTI. The reply itself must be gone, or the next
    // reader would take it for typing.
    EXPECT_EQ(input_left(terminal), c.left_for_input);
    EXPECT_EQ(terminal.read_rest(), c.shown);
  }
}

}  // namespace
}  // namespace platform
