/*
 * Runs the interpreter's built-in commands against real files and checks the exit status, the
 * bytes written to output and error, and what is left on disk. A test looks a command up through
 * find_builtin, usually by way of run_builtin, which gives it two files as its streams and reads
 * them back into an Outcome. Files to be worked on are created in a TestDirectory of the test's
 * own. Commands that change a Session are run against one the test holds, so that a later run or
 * check sees the change.
 */
#include "interpreter/builtin_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "posix/child_process.h"
#include "posix/stream_files.h"
#include "testing/test_support.h"

namespace interpreter {
namespace {

namespace fs = std::filesystem;
using platform::read_whole_file;
using platform::TestDirectory;
using platform::write_whole_file;

struct Outcome {
  int status = 0;
  std::string output;
  std::string error;
};

// Runs a built-in with its output and error streams going to files.
Outcome run_builtin(Session& session, const std::string& name, const std::string& arguments) {
  // A directory apart from the test's own, so that "out" and "err" do not turn up in what names_in
  // lists or a pattern matches.
  TestDirectory streams;
  posix::OpenedStream output = posix::open_stream(streams.name("out"), posix::StreamMode::kCreate);
  posix::OpenedStream error = posix::open_stream(streams.name("err"), posix::StreamMode::kCreate);
  BuiltinCommand command = find_builtin(name);
  // An ASSERT macro returns without a value and so cannot stand in this function; the null check
  // below keeps an unknown name from being called while the streams are still closed.
  EXPECT_NE(command, nullptr) << name;
  Outcome outcome;
  if (command != nullptr) {
    outcome.status = command(session, arguments, {output.value, error.value});
  }
  posix::close_stream(output.value);
  posix::close_stream(error.value);
  outcome.output = read_whole_file(streams.path() / "out");
  outcome.error = read_whole_file(streams.path() / "err");
  return outcome;
}

// Starts from a fresh Session and drops it afterwards, so a change to echo_on or exit_requested
// cannot be seen through this overload.
Outcome run_builtin(const std::string& name, const std::string& arguments) {
  Session session;
  return run_builtin(session, name, arguments);
}

// Goes down into subdirectories and lists directories as well as files, relative to the start: Sub
// and Sub/x.log are two entries. A set makes the comparison independent of the order in which the
// system lists them.
std::set<std::string> names_in(const fs::path& directory) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    names.insert(fs::relative(entry.path(), directory).string());
  }
  return names;
}

TEST(FindBuiltin, NamesWithoutRegardToCase) {
  for (const char* name : {"del", "DEL", "Erase", "type", "Type", "TYPE", "echo", "ECHO", "rem",
                           "cd", "CHDIR", "cls", "Exit"}) {
    EXPECT_NE(find_builtin(name), nullptr) << name;
  }
  // "ech" and "deltree" show that the whole name has to match: neither a beginning of a built-in's
  // name nor a longer name that starts with one is found.
  for (const char* name : {"dsz", "dir", "copy", "set", "deltree", "ech", ""}) {
    EXPECT_EQ(find_builtin(name), nullptr) << name;
  }
  EXPECT_EQ(find_builtin("ERASE"), find_builtin("del"));
  EXPECT_EQ(find_builtin("chdir"), find_builtin("CD"));
}

struct DeleteCase {
  const char* pattern;  // relative to the fixture directory
  std::set<std::string> left;
  // Empty when the deletion should succeed; the expected status is derived from it, 1 for any
  // message and 0 for none.
  const char* error;
};

// The fixture: @quentra.lst, DSZWORK.LOG, a.log, B.Log, notes.txt, README,
// .hidden, the directory keep.log and Sub/x.log.
TEST(Del, RemovesWhatTheNameOrPatternMatches) {
  const std::set<std::string> all = {"@quentra.lst", "DSZWORK.LOG", "a.log",   "B.Log",
                                     "notes.txt",    "README",      ".hidden", "keep.log",
                                     "Sub",          "Sub/x.log"};
  // Filters the full fixture, so a name in `gone` that is not in `all` is ignored without notice.
  auto without = [&](const std::set<std::string>& gone) {
    std::set<std::string> left;
    for (const std::string& name : all) {
      if (!gone.count(name)) {
        left.insert(name);
      }
    }
    return left;
  };
  // A pattern passes over directories, so "*.LOG" leaves keep.log, while naming keep.log outright
  // tries to remove it and is refused. "*.*" also takes README, which has no dot, but not .hidden.
  // The two nodir cases reach the same message by different ways: the pattern through
  // delete_matching's directory check, the plain name through the error of the removal itself.
  const DeleteCase cases[] = {
      {"@QUENTRA.LST", without({"@quentra.lst"}), ""},
      {"dszwork.log", without({"DSZWORK.LOG"}), ""},
      {"*.LOG", without({"DSZWORK.LOG", "a.log", "B.Log"}), ""},
      {"?.log", without({"a.log", "B.Log"}), ""},
      {"*.*", {".hidden", "keep.log", "Sub", "Sub/x.log"}, ""},
      {"sub/*.log", without({"Sub/x.log"}), ""},
      {"SUB/X.LOG", without({"Sub/x.log"}), ""},
      {"missing.txt", all, "File not found\r\n"},
      {"*.zzz", all, "File not found\r\n"},
      {"nodir/*.log", all, "Path not found\r\n"},
      {"nodir/a.log", all, "Path not found\r\n"},
      {"keep.log", all, "Access denied\r\n"},
  };
  for (const DeleteCase& c : cases) {
    // Built anew for each case, since the case before has deleted from its own.
    TestDirectory directory;
    for (const char* file :
         {"@quentra.lst", "DSZWORK.LOG", "a.log", "B.Log", "notes.txt", "README", ".hidden"}) {
      write_whole_file(directory.path() / file, "x");
    }
    fs::create_directory(directory.path() / "keep.log");
    fs::create_directory(directory.path() / "Sub");
    write_whole_file(directory.path() / "Sub" / "x.log", "x");

    // The leading blank stands for the byte that ended the command name, which is part of the
    // arguments a built-in receives.
    Outcome outcome = run_builtin("del", " " + directory.name(c.pattern));
    EXPECT_EQ(names_in(directory.path()), c.left) << c.pattern;
    EXPECT_EQ(outcome.error, c.error) << c.pattern;
    EXPECT_EQ(outcome.status, *c.error ? 1 : 0) << c.pattern;
    EXPECT_EQ(outcome.output, "") << c.pattern;
  }
}

// A pattern that matches files which cannot be removed fails, each refusal
// told: not even root removes a file of /proc.
TEST(Del, APatternWhoseFilesCannotBeRemovedFails) {
  // On Linux the pattern matches stat, statm and status, hence three messages: a refusal does not
  // stop the loop over the remaining matches.
  const Outcome outcome = run_builtin("del", " /proc/self/stat*");
  EXPECT_EQ(outcome.error, "Access denied\r\nAccess denied\r\nAccess denied\r\n");
  EXPECT_EQ(outcome.status, 1);
}

TEST(Del, NeedsExactlyOneName) {
  EXPECT_EQ(run_builtin("del", "").error, "Required parameter missing\r\n");
  EXPECT_EQ(run_builtin("erase", "  ").status, 1);
  TestDirectory directory;
  write_whole_file(directory.path() / "a", "x");
  write_whole_file(directory.path() / "b", "x");
  Outcome outcome = run_builtin("del", " " + directory.name("a") + " b");
  EXPECT_EQ(outcome.error, "Too many parameters - b\r\n");
  // The count of words is checked before anything is removed, so even the first, valid name
  // survives.
  EXPECT_EQ(names_in(directory.path()), (std::set<std::string>{"a", "b"}));
}

TEST(Del, QuotesGroupANameWithBlanks) {
  TestDirectory directory;
  write_whole_file(directory.path() / "my file", "x");
  // Unquoted, the blank would split the name into two words and the command would refuse them as
  // too many.
  EXPECT_EQ(run_builtin("del", " \"" + directory.name("MY FILE") + "\"").status, 0);
  EXPECT_TRUE(names_in(directory.path()).empty());
}

struct TypeCase {
  const char* content;
  const char* copied;
};

TEST(Type, CopiesUpToTheFirstEndOfTextByte) {
  using namespace std::string_literals;
  // The escape \x1a ends before "left" because l is no hexadecimal digit; a digit or a letter from
  // a to f there would be taken into it.
  const TypeCase cases[] = {
      {"", ""},
      {"one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"Z 1 2400\r\n\x1aleft over\r\n", "Z 1 2400\r\n"},
      {"\x1a", ""},
      {"no line end", "no line end"},
  };
  for (const TypeCase& c : cases) {
    TestDirectory directory;
    write_whole_file(directory.path() / "DSZWORK.LOG", c.content);
    Outcome outcome = run_builtin("type", " " + directory.name("dszwork.log"));
    EXPECT_EQ(outcome.output, c.copied);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.status, 0);
  }
  // Binary bytes, NUL included, pass unchanged, and more than one read's worth.
  TestDirectory directory;
  // Kept in a std::string because TypeCase holds C strings, which end at the first NUL. Each run
  // of 26 bytes is a to y and then a NUL, so 1Ah does not occur before the one appended below.
  std::string big;
  for (int i = 0; i < 100000; ++i) {
    big += static_cast<char>(i % 26 == 25 ? 0 : 'a' + i % 26);
  }
  write_whole_file(directory.path() / "big", big + "\x1a" + "tail"s);
  EXPECT_EQ(run_builtin("type", " " + directory.name("big")).output, big);
}

// A reader at the other end of a pipe that has stopped reading is no fault
// of TYPE: it ends well and says nothing.
TEST(Type, SaysNothingWhenThePipesReaderHasGone) {
  TestDirectory directory;
  write_whole_file(directory.path() / "a.txt", "contents\r\n");
  const posix::Result<posix::Pipe> pipe = posix::make_pipe();
  ASSERT_EQ(pipe.system_error, 0);
  // Closed before the command starts, so that its write finds no reader and fails with EPIPE,
  // which run_type turns into status 0.
  posix::close_stream(pipe.value.read_end);
  posix::OpenedStream error = posix::open_stream(directory.name("err"), posix::StreamMode::kCreate);
  Session session;
  // Called directly, since run_builtin would send the output to a file instead of the pipe.
  const int status = find_builtin("type")(session, " " + directory.name("a.txt"),
                                          {pipe.value.write_end, error.value});
  posix::close_stream(pipe.value.write_end);
  posix::close_stream(error.value);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_whole_file(directory.path() / "err"), "");
}

TEST(Type, ReportsWhatItCannotRead) {
  TestDirectory directory;
  fs::create_directory(directory.path() / "adir");
  // The directory is refused by its kind before any open, because on POSIX opening it for reading
  // would succeed.
  const std::pair<std::string, const char*> cases[] = {
      {"", "Required parameter missing\r\n"},
      {" " + directory.name("missing.log"), "File not found\r\n"},
      {" " + directory.name("nodir/missing.log"), "Path not found\r\n"},
      {" " + directory.name("adir"), "Access denied\r\n"},
  };
  for (const auto& [arguments, error] : cases) {
    Outcome outcome = run_builtin("TYPE", arguments);
    EXPECT_EQ(outcome.error, error) << arguments;
    EXPECT_EQ(outcome.output, "") << arguments;
    EXPECT_EQ(outcome.status, 1) << arguments;
  }
}

struct EchoCase {
  const char* arguments;  // as the stage holds them, from the byte after the name
  const char* output;
};

TEST(Echo, PrintsItsTextAfterOneSeparator) {
  // One byte is dropped, whatever it is, and the rest printed as written: two leading blanks leave
  // one, and ";hi" gives "hi". Three blanks leave two, which trim to nothing, so the state is
  // told. "online" is text because the whole word is compared with ON.
  const EchoCase cases[] = {
      {" hello", "hello\r\n"},   {"  two  blanks ", " two  blanks \r\n"},
      {";hi", "hi\r\n"},         {R"( "quoted" \ text)", "\"quoted\" \\ text\r\n"},
      {"", "ECHO is on\r\n"},    {"   ", "ECHO is on\r\n"},
      {" online", "online\r\n"},
  };
  for (const EchoCase& c : cases) {
    Outcome outcome = run_builtin("echo", c.arguments);
    EXPECT_EQ(outcome.output, c.output) << c.arguments;
    EXPECT_EQ(outcome.status, 0);
  }
}

TEST(Echo, OnAndOffSetTheState) {
  Session session;
  // The blanks around the word are trimmed for the comparison with ON and OFF, though they would
  // be printed in ordinary text.
  EXPECT_EQ(run_builtin(session, "echo", " OFF ").output, "");
  EXPECT_FALSE(session.echo_on);
  EXPECT_EQ(run_builtin(session, "echo", "").output, "ECHO is off\r\n");
  EXPECT_EQ(run_builtin(session, "echo", " On").output, "");
  EXPECT_TRUE(session.echo_on);
}

TEST(OtherBuiltins, RemPrintsNothingAndExitEndsTheSession) {
  Session session;
  // Handed straight to the command, the text is neither run nor taken as a redirection.
  Outcome rem = run_builtin(session, "rem", " del * > x");
  EXPECT_EQ(rem.output + rem.error, "");
  EXPECT_FALSE(session.exit_requested);
  EXPECT_EQ(run_builtin(session, "exit", "").status, 0);
  // EXIT just sets the flag and returns; acting on it is left to whoever holds the session.
  EXPECT_TRUE(session.exit_requested);
}

TEST(OtherBuiltins, ClsWritesNothingIntoAFile) {
  // The output stream is a file here, so the terminal check in run_cls fails and the clear-screen
  // bytes are not sent.
  Outcome outcome = run_builtin("cls", "");
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(outcome.status, 0);
}

TEST(OtherBuiltins, CdRefusesWhatIsNoDirectory) {
  TestDirectory directory;
  write_whole_file(directory.path() / "file", "x");
  // Both targets are refused, so the current directory, which the whole test process shares, stays
  // as it was.
  for (const std::string& target : {directory.name("missing"), directory.name("file")}) {
    Outcome outcome = run_builtin("cd", " " + target);
    EXPECT_EQ(outcome.error, "Invalid directory\r\n") << target;
    EXPECT_EQ(outcome.status, 1);
  }
  EXPECT_EQ(run_builtin("chdir", " a b").error, "Too many parameters - b\r\n");
}

}  // namespace
}  // namespace interpreter
