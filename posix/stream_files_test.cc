/*
 * Checks opening, reading, writing, copying and comparing stream handles against real files, a
 * pipe and pseudo-terminals. The file tests work inside a TestDirectory and set up or inspect
 * contents with the platform helpers, so a stream call is not judged by its own counterpart. A
 * handle is opened, used and closed before the contents of its file are compared. Errors are
 * compared as plain errno values, with 0 for success.
 */
#include "posix/stream_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "testing/child_runs.h"
#include "testing/test_support.h"

namespace posix {
namespace {

using platform::read_whole_file;
using platform::TestDirectory;
using platform::write_whole_file;

namespace fs = std::filesystem;

// Opens, writes the bytes, closes; the system error of the open.
int write_through_stream(const std::string& name, StreamMode mode, std::string_view bytes) {
  OpenedStream opened = open_stream(name, mode);
  if (opened.system_error != 0) {
    return opened.system_error;
  }
  // A short write is recorded as a failure without leaving the function, so the handle is still
  // closed below. The return value speaks only for the open.
  EXPECT_EQ(write_stream(opened.value, bytes).value, bytes.size());
  close_stream(opened.value);
  return 0;
}

TEST(OpenStream, CreateEmptiesAppendAddsAtTheEnd) {
  TestDirectory directory;
  const std::string name = directory.name("log");
  EXPECT_EQ(write_through_stream(name, StreamMode::kAppend, "one\r\n"), 0);
  EXPECT_EQ(write_through_stream(name, StreamMode::kAppend, "two\r\n"), 0);
  EXPECT_EQ(read_whole_file(name), "one\r\ntwo\r\n");
  EXPECT_EQ(write_through_stream(name, StreamMode::kCreate, "new"), 0);
  EXPECT_EQ(read_whole_file(name), "new");
  // With no bytes to write, the file can exist afterwards only because the open itself created it.
  EXPECT_EQ(write_through_stream(directory.name("made"), StreamMode::kCreate, ""), 0);
  EXPECT_TRUE(fs::exists(directory.path() / "made"));
  EXPECT_EQ(write_through_stream(directory.name("fresh"), StreamMode::kNew, "fresh"), 0);
  EXPECT_EQ(read_whole_file(directory.name("fresh")), "fresh");
}

TEST(OpenStream, ReportsTheSystemError) {
  TestDirectory directory;
  fs::create_directory(directory.path() / "dir");
  const struct {
    std::string name;
    StreamMode mode;
    int error;
  } cases[] = {
      {directory.name("missing"), StreamMode::kRead, ENOENT},
      {directory.name("nodir/new"), StreamMode::kCreate, ENOENT},
      {directory.name("nodir/new"), StreamMode::kAppend, ENOENT},
      {directory.name("dir"), StreamMode::kCreate, EISDIR},
      {directory.name("dir"), StreamMode::kAppend, EISDIR},
      {directory.name("dir"), StreamMode::kNew, EEXIST},
      {directory.name("nodir/new"), StreamMode::kNew, ENOENT},
  };
  for (const auto& c : cases) {
    OpenedStream opened = open_stream(c.name, c.mode);
    EXPECT_EQ(opened.system_error, c.error) << c.name;
    // The handle is checked as well as the error: a failed open must give kInheritStream, never a
    // number that could pass for an open descriptor.
    EXPECT_EQ(opened.value, kInheritStream) << c.name;
  }
  // The modes that create a file must not create its missing parent directory on the way.
  EXPECT_FALSE(fs::exists(directory.path() / "nodir"));
}

TEST(ReadStream, GivesTheBytesThenTheEnd) {
  TestDirectory directory;
  write_whole_file(directory.path() / "in", "abcdef");
  OpenedStream in = open_stream(directory.name("in"), StreamMode::kRead);
  ASSERT_EQ(in.system_error, 0);
  // Smaller than the six bytes of input, so the reads must give 4, then 2, then 0 bytes.
  char buffer[4];
  StreamResult first = read_stream(in.value, buffer);
  EXPECT_EQ(std::string(buffer, first.value), "abcd");
  StreamResult second = read_stream(in.value, buffer);
  EXPECT_EQ(std::string(buffer, second.value), "ef");
  StreamResult end = read_stream(in.value, buffer);
  EXPECT_EQ(end.value, 0u);
  EXPECT_EQ(end.system_error, 0);
  close_stream(in.value);
  // The closed handle's number is asked about before anything else is opened that could reuse it.
  EXPECT_FALSE(is_terminal(in.value));
}

TEST(CopyStream, StopsAtTheStopByteOrTheEnd) {
  std::string long_text(50000, 'x');
  // The escape in "\x1arest" ends at the r because r is no hex digit. Text starting with a to f or
  // a digit would be taken into the escape, and would need a split literal as in the last case.
  const struct {
    std::string input;
    std::optional<char> stop;
    std::string copied;
  } cases[] = {
      {"line\r\n\x1arest", '\x1a', "line\r\n"},
      {"line\r\n\x1arest", std::nullopt, "line\r\n\x1arest"},
      {"\x1a", '\x1a', ""},
      {"", '\x1a', ""},
      {long_text + "\x1a" + long_text, '\x1a', long_text},
  };
  for (const auto& c : cases) {
    TestDirectory directory;
    write_whole_file(directory.path() / "in", c.input);
    // The output starts with bytes of its own, so the comparison below also shows that the copy
    // went after them.
    write_whole_file(directory.path() / "out", "kept:");
    OpenedStream in = open_stream(directory.name("in"), StreamMode::kRead);
    OpenedStream out = open_stream(directory.name("out"), StreamMode::kAppend);
    StreamResult copied = copy_stream(in.value, out.value, c.stop);
    close_stream(in.value);
    close_stream(out.value);
    EXPECT_EQ(copied.system_error, 0);
    // The stop byte is not counted: "line\r\n\x1arest" holds 11 bytes, and stopping at \x1a gives
    // 6.
    EXPECT_EQ(copied.value, c.copied.size());
    EXPECT_EQ(read_whole_file(directory.path() / "out"), "kept:" + c.copied);
  }
}

TEST(WriteStream, AGoneReaderIsAnErrorNotTheEndOfTheProgram) {
  Pipe pipe = make_pipe().value;
  // The read end has to go before the write, or the bytes would simply be held in the pipe and the
  // write would succeed.
  close_stream(pipe.read_end);
  StreamResult result = write_stream(pipe.write_end, "nobody reads this");
  close_stream(pipe.write_end);
  EXPECT_EQ(result.system_error, EPIPE);
  EXPECT_EQ(result.value, 0u);
}

// A console that is the caller's line is told by what it is, not by its
// name: a terminal under another name is still the same terminal.
TEST(NamesSameFile, TellsTheFileOrTerminalAHandleIsOpenOn) {
  TestDirectory directory;
  write_whole_file(directory.path() / "a", "a");
  write_whole_file(directory.path() / "b", "b");
  const OpenedStream a = open_stream(directory.name("a"), StreamMode::kRead);
  ASSERT_EQ(a.system_error, 0);
  EXPECT_TRUE(names_same_file(directory.name("a"), a.value));
  EXPECT_FALSE(names_same_file(directory.name("b"), a.value));
  EXPECT_FALSE(names_same_file(directory.name("missing"), a.value));
  close_stream(a.value);

  platform::TerminalPair pair;
  // Copied into a string because ttyname returns a buffer that a later call may overwrite.
  const std::string terminal = ttyname(pair.slave());
  EXPECT_TRUE(names_same_file(terminal, pair.slave()));
  std::filesystem::create_symlink(terminal, directory.path() / "modem");
  EXPECT_TRUE(names_same_file(directory.name("modem"), pair.slave()));
  // Made while the first pair is still open, so the system cannot give both the same terminal
  // name.
  platform::TerminalPair other;
  EXPECT_FALSE(names_same_file(terminal, other.slave()));
}

TEST(WholeFiles, AppendAddsAtTheEndAndReadGivesEveryByte) {
  TestDirectory directory;
  const std::string name = directory.name("log");
  // The length is given because the text contains a zero byte: without it the string would end
  // after the five bytes "one\r\n".
  const std::string bytes("one\r\n\0\x1a", 7);
  EXPECT_EQ(append_to_file(name, bytes), 0);
  EXPECT_EQ(append_to_file(name, "two\r\n"), 0);
  EXPECT_EQ(read_file_bytes(name).value, bytes + "two\r\n");
  EXPECT_EQ(read_file_bytes(directory.name("missing")).system_error, ENOENT);
  // A directory opens, but cannot be read: that is no empty file.
  fs::create_directory(directory.path() / "dir");
  EXPECT_EQ(read_file_bytes(directory.name("dir")).system_error, EISDIR);
  EXPECT_EQ(append_to_file(directory.name("dir"), "x"), EISDIR);
  // Appending creates a missing file, but not the directory it would be in.
  EXPECT_EQ(append_to_file(directory.name("missing/log"), "x"), ENOENT);
}

}  // namespace
}  // namespace posix
