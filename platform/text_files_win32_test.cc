// What Windows itself decides about text files: its failures, its
// case-blind names and its two separators.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/file_names.h"
#include "platform/failure.h"
#include "platform/text_files.h"
#include "testing/test_support.h"
#include "testing/text_files_fixture.h"

namespace platform {
namespace {

class TextFilesWin32Test : public TextFilesTest {};

// The failure codes of one name opened in each of the three modes, with 0 for an open that worked.
struct OpenCodes {
  int reading, writing, appending;
};

// Tries the modes under number 3 and frees it after each, which is harmless if the open failed.
// The order counts: a missing file gives 53 for reading, is created by writing and is then found
// by appending, so {53, 0, 0} marks a good name. An existing file is emptied on the way.
OpenCodes open_codes(const std::string& name) {
  OpenCodes codes;
  codes.reading = failure_code_of([&] { open_for_reading(3, name); });
  close_file(3);
  codes.writing = failure_code_of([&] { open_for_writing(3, name); });
  close_file(3);
  codes.appending = failure_code_of([&] { open_for_appending(3, name); });
  close_file(3);
  return codes;
}

void expect_codes(const OpenCodes& got, const OpenCodes& expected) {
  EXPECT_EQ(got.reading, expected.reading) << "reading";
  EXPECT_EQ(got.writing, expected.writing) << "writing";
  EXPECT_EQ(got.appending, expected.appending) << "appending";
}

TEST_F(TextFilesWin32Test, AFileAnotherProgramHoldsUnsharedIsASharingConflict) {
  write_file("held.txt", "x\r\n");
  // The share mode 0 denies other opens for reading or writing until the handle is closed.
  HANDLE held = ::CreateFileA(name("held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  expect_codes(open_codes(name("held.txt")), {70, 70, 70});
  ::CloseHandle(held);
  // Compared before the next round, because its successful open for writing empties the file.
  EXPECT_EQ(file_bytes("held.txt"), "x\r\n");
  expect_codes(open_codes(name("held.txt")), {0, 0, 0});
}

TEST_F(TextFilesWin32Test, RefusedNamesAreBadFileNames) {
  // Names are passed without the test directory, so that its path adds neither length nor a colon.
  // In "C:log:hidden.txt" the last colon is at index 5, and only one at index 1 can follow a drive
  // letter. The 256-byte component is below MAX_PATH and fails on the component limit of 255. The
  // path has 130 + 1 + 129 = 260 bytes and fails on MAX_PATH although both components are short
  // enough.
  const struct {
    const char* title;
    std::string name;
  } cases[] = {
      {"a bar", "a|b.txt"},
      {"a less-than sign", "a<b.txt"},
      {"a greater-than sign", "a>b.txt"},
      {"a double quote", "a\"b.txt"},
      {"a colon that names no drive", "log:hidden.txt"},
      {"a colon after a drive", "C:log:hidden.txt"},
      {"a component of 256 bytes", std::string(256, 'n')},
      {"a path of 260 bytes", std::string(130, 'd') + "\\" + std::string(129, 'f')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    expect_codes(open_codes(c.name), {64, 64, 64});
  }
  // The longest component Windows takes, and a full name with its drive,
  // are no failure of the name.
  expect_codes(open_codes(name(std::string(200, 'n'))), {53, 0, 0});
  // Makes sure that the name really holds a drive colon, or the next check would prove nothing
  // about one.
  ASSERT_EQ(name("drive.txt")[1], ':');
  expect_codes(open_codes(name("drive.txt")), {53, 0, 0});
}

TEST_F(TextFilesWin32Test, WindowsMatchesNamesWithoutRegardToCase) {
  write_file("FOSSIL.CAP", "capture\r\n");
  open_for_reading(3, name("Fossil.cap"));
  EXPECT_EQ(read_line(3), "capture");
  close_file(3);

  // A new file keeps its name as written.
  open_for_writing(4, name("NewLog.Txt"));
  close_file(4);
  EXPECT_EQ(dos::directory_entries(directory_.path().string()),
            (std::vector<std::string>{"FOSSIL.CAP", "NewLog.Txt"}));
}

TEST_F(TextFilesWin32Test, BothSeparatorsAndEitherCaseNameOneFile) {
  std::filesystem::create_directory(path("sub"));
  open_for_writing(1, name("sub/data.txt"));
  EXPECT_EQ(failure_code_of([&] { open_for_appending(2, name("SUB\\DATA.TXT")); }), 55);
  // The ".." detour must also lead to the file that number 1 is writing.
  EXPECT_EQ(failure_code_of([&] { open_for_writing(2, name("sub\\..\\sub\\Data.txt")); }), 55);
  write_line(1, "one writer");
  close_file(1);
  open_for_reading(2, name("Sub\\Data.TXT"));
  EXPECT_EQ(read_line(2), "one writer");
}

TEST_F(TextFilesWin32Test, DirectoryEntriesComeInByteOrder) {
  for (const char* file : {"b.txt", "A.TXT", "_x", "a2"}) {
    write_file(file, "");
  }
  std::filesystem::create_directory(path("Dir"));
  const std::vector<std::string> expected = {"A.TXT", "Dir", "_x", "a2", "b.txt"};
  EXPECT_EQ(dos::directory_entries(directory_.path().string()), expected);
  EXPECT_EQ(dos::directory_entries(directory_.path().string() + "\\"), expected);
  EXPECT_EQ(dos::directory_entries(name("missing")), std::vector<std::string>{});
  EXPECT_EQ(dos::directory_entries(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace platform
