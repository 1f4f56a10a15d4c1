/*
 * Drives the numbered text file calls through conditions a POSIX system can bring about: a full
 * device, a forked child, a lowered descriptor limit, symbolic links and names that differ in case
 * only. The tests open files by number and compare failure codes (0 when nothing was raised),
 * lines read or bytes on disk. The table of numbers belongs to the whole process, so a number must
 * be free again before it is reused.
 */
#include <limits.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "dos/file_names.h"
#include "platform/run_sequence.h"
#include "platform/text_files.h"
#include "posix/child_process.h"
#include "testing/test_support.h"
#include "testing/text_files_fixture.h"

namespace platform {
namespace {

class TextFilesPosixTest : public TextFilesTest {};

// /dev/full takes no byte: every write reports ENOSPC.
TEST_F(TextFilesPosixTest, DiskFullFreesTheNumberBeforeReporting) {
  open_for_writing(5, "/dev/full");
  // This line raises nothing because it stays in the buffer; the 600 bytes after it force a write,
  // which reports 61. The number is already free when the failure arrives, so the next write gets
  // 52 and a new open succeeds.
  write_line(5, "held back in the buffer");
  EXPECT_EQ(failure_code_of([] { write_line(5, std::string(600, 'f')); }), 61);
  EXPECT_EQ(failure_code_of([] { write_line(5, "x"); }), 52);
  EXPECT_EQ(failure_code_of([&] { open_for_writing(5, name("next.txt")); }), 0);
  close_file(5);

  // A function pointer carries no default arguments, so the location is passed by hand. The short
  // line reaches the device at the close, which must free the number even though it raises.
  for (auto open : {open_for_writing, open_for_appending}) {
    open(6, "/dev/full", Where::current());
    write_line(6, "short");
    EXPECT_EQ(failure_code_of([] { close_file(6); }), 61);
    EXPECT_EQ(failure_code_of([] { write_line(6, "x"); }), 52);
  }
}

TEST_F(TextFilesPosixTest, DiskFullDuringCloseAllStillClosesTheOthers) {
  open_for_writing(3, "/dev/full");
  open_for_writing(4, name("kept.txt"));
  write_line(3, "lost");
  write_line(4, "kept");
  // One file's failure must not keep number 4 from being written out and freed.
  EXPECT_EQ(failure_code_of([] { close_all_files(); }), 61);
  EXPECT_EQ(file_bytes("kept.txt"), "kept\r\n");
  EXPECT_EQ(failure_code_of([] { write_line(4, "x"); }), 52);
}

// The end of the program writes out what files still hold back.
TEST_F(TextFilesPosixTest, EndOfProgramWritesOutOpenFiles) {
  write_file("log.txt", "old\r\n\x1A");
  // end_program ends the process that calls it, so it runs in a child. The child opens the files
  // itself, which leaves the parent's table untouched.
  int child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    open_for_writing(5, name("out.txt"));
    open_for_appending(6, name("log.txt"));
    write_line(5, "held back");
    write_line(6, "appended");
    end_program();
  }
  posix::ChildEnd end = posix::wait_child(child, std::chrono::milliseconds(60000));
  ASSERT_FALSE(end.timed_out);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(file_bytes("out.txt"), "held back\r\n");
  EXPECT_EQ(file_bytes("log.txt"), "old\r\nappended\r\n");
}

// Restores the open-file limit however the test ends.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    // Lowering the soft limit alone lets the destructor raise it again without privileges.
    lowered.rlim_cur = std::min(limit, saved_.rlim_cur);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;

 private:
  rlimit saved_{};
};

TEST_F(TextFilesPosixTest, TooManyOpenFilesIsNotFoundForReadingTooManyForWriting) {
  write_file("in.txt", "x\r\n");
  OpenFileLimit limit(32);
  FileNumber number = 1;
  int code = 0;
  // One file may be open for reading under many numbers, so each pass takes one more descriptor
  // until the system refuses. A read reports that as 53, a create as 67.
  while (number < 255 && code == 0) {
    code = failure_code_of([&] { open_for_reading(number, name("in.txt")); });
    ++number;
  }
  EXPECT_EQ(code, 53);
  // number has moved one past the refused one, so 2 would mean that the very first open failed.
  EXPECT_GT(number, 2) << "no file could be opened at all";
  EXPECT_EQ(failure_code_of([&] { open_for_writing(number, name("new.txt")); }), 67);
  EXPECT_EQ(failure_code_of([&] { open_for_appending(number, name("new.log")); }), 67);
  close_all_files();
  EXPECT_EQ(failure_code_of([&] { open_for_writing(number, name("new.txt")); }), 0);
}

TEST_F(TextFilesPosixTest, NamesTooLongForTheSystemAreBadFileNames) {
  std::string long_component(NAME_MAX + 1, 'n');
  std::string long_path;
  while (long_path.size() < PATH_MAX) {
    long_path += "/d";
  }
  for (const std::string& bad : {name(long_component), name(long_component + "/x"), long_path}) {
    // Number 0 is invalid as well, yet 64 comes first: the name is checked before the number.
    EXPECT_EQ(failure_code_of([&] { open_for_writing(0, bad); }), 64);
    EXPECT_EQ(failure_code_of([&] { open_for_reading(1, bad); }), 64);
  }
  EXPECT_EQ(failure_code_of([&] { open_for_writing(1, name(std::string(NAME_MAX, 'n'))); }), 0);
}

TEST_F(TextFilesPosixTest, NamesAreFoundWithoutRegardToCase) {
  std::filesystem::create_directories(path("Work/Logs"));
  write_file("FOSSIL.CAP", "capture\r\n");
  write_file("Work/Logs/DSZWORK.LOG", "work\r\n");

  open_for_reading(4, name("Fossil.cap"));
  EXPECT_EQ(read_line(4), "capture");
  open_for_reading(3, name("WORK/logs/dszwork.log"));
  EXPECT_EQ(read_line(3), "work");
  close_all_files();

  // The directory is there in another case: the file is what is missing.
  EXPECT_EQ(failure_code_of([&] { open_for_reading(3, name("work/LOGS/missing.log")); }), 53);
  EXPECT_EQ(failure_code_of([&] { open_for_reading(3, name("work/none/missing.log")); }), 76);

  // An existing file is written under its stored name, not beside it.
  open_for_writing(5, name("work/LOGS/dszWork.log"));
  write_line(5, "replaced");
  close_file(5);
  EXPECT_EQ(file_bytes("Work/Logs/DSZWORK.LOG"), "replaced\r\n");
  EXPECT_EQ(dos::directory_entries(name("Work/Logs")), std::vector<std::string>{"DSZWORK.LOG"});
}

TEST_F(TextFilesPosixTest, NewFileKeepsItsNameAsWrittenInTheStoredDirectory) {
  std::filesystem::create_directories(path("Work/Logs"));
  open_for_writing(5, name("WORK/logs/New.Txt"));
  close_file(5);
  open_for_appending(6, name("work/Logs/Other.Log"));
  close_file(6);
  EXPECT_EQ(dos::directory_entries(directory_.path().string()), std::vector<std::string>{"Work"});
  EXPECT_EQ(dos::directory_entries(name("Work/Logs")),
            (std::vector<std::string>{"New.Txt", "Other.Log"}));
}

TEST_F(TextFilesPosixTest, SeveralMatchesTakeTheFirstInByteOrder) {
  for (const char* stored : {"abc", "Abc", "ABC", "aBc"}) {
    write_file(stored, std::string(stored) + "\r\n");
  }
  struct Case {
    const char* asked;
    const char* found;
  } cases[] = {{"ABc", "ABC"}, {"abC", "ABC"}, {"abc", "abc"}, {"Abc", "Abc"}};
  // Each file holds its own stored name, so the line read tells which one was opened. An exact
  // match wins; otherwise capitals sort before small letters, which puts ABC first of the four.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    open_for_reading(3, name(c.asked));
    EXPECT_EQ(read_line(3), c.found);
    close_file(3);
  }
}

TEST_F(TextFilesPosixTest, OnlyAToZFoldSoOtherBytesMustMatch) {
  write_file("\xC4RGER.TXT", "x\r\n");
  // C4h and E4h differ in bit 20h just as A and a do, but lie outside a to z.
  EXPECT_EQ(failure_code_of([&] { open_for_reading(3, name("\xE4rger.txt")); }), 53);
  EXPECT_EQ(failure_code_of([&] { open_for_reading(3, name("\xC4rger.txt")); }), 0);
}

// Two stored files whose names differ in case only are one file to the host.
TEST_F(TextFilesPosixTest, NamesDifferingInCaseOnlyAreOpenUnderAnotherNumber) {
  write_file("data.txt", "lower\r\n");
  write_file("DATA.TXT", "upper\r\n");
  open_for_reading(1, name("DATA.TXT"));
  // Both names have an exact match with a node of its own, so the refusal rests on comparing the
  // paths without regard to case. It must come before the open empties the file.
  EXPECT_EQ(failure_code_of([&] { open_for_writing(2, name("data.txt")); }), 55);
  EXPECT_EQ(file_bytes("data.txt"), "lower\r\n");
}

TEST_F(TextFilesPosixTest, SameFileThroughALinkIsOpenUnderAnotherNumber) {
  write_file("real.txt", "");
  std::filesystem::create_symlink(path("real.txt"), path("link.txt"));
  open_for_writing(1, name("real.txt"));
  // The paths differ, but stat follows the link and finds the device and node noted for number 1.
  EXPECT_EQ(failure_code_of([&] { open_for_appending(2, name("link.txt")); }), 55);
}

}  // namespace
}  // namespace platform
