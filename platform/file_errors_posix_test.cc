// The system's error numbers as failure codes, row by row, and the faults
// that reach them through real files.
#include "platform/file_errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/text_files.h"
#include "testing/test_support.h"
#include "testing/text_files_fixture.h"

namespace platform {
namespace {

struct OpenRow {
  const char* title;
  int error;
  bool directory_found;
  int reading, writing, appending;
};

TEST(FileErrorsPosixTest, ARefusedOpenGivesTheCodeOfItsError) {
  const OpenRow rows[] = {
      {"ENOENT in a directory that exists", ENOENT, true, 53, 53, 53},
      {"ENOENT where the directory is missing", ENOENT, false, 76, 76, 76},
      {"ENOTDIR", ENOTDIR, true, 76, 76, 76},
      {"EACCES", EACCES, true, 75, 75, 75},
      {"EPERM", EPERM, true, 75, 75, 75},
      {"EISDIR", EISDIR, true, 75, 75, 75},
      {"EROFS", EROFS, true, 75, 75, 75},
      {"ETXTBSY", ETXTBSY, true, 70, 70, 70},
      {"EBUSY", EBUSY, true, 70, 70, 70},
      {"EAGAIN", EAGAIN, true, 70, 70, 70},
      {"ENAMETOOLONG", ENAMETOOLONG, true, 64, 64, 64},
      {"ENOMEM", ENOMEM, true, 7, 7, 7},
      {"ENOSPC", ENOSPC, true, 53, 67, 67},
      {"EMLINK", EMLINK, true, 53, 67, 67},
      {"EDQUOT", EDQUOT, true, 53, 67, 67},
      {"EMFILE", EMFILE, true, 53, 67, 67},
      {"ENFILE", ENFILE, true, 53, 67, 67},
      {"ELOOP, as anything else", ELOOP, true, 53, 67, 67},
  };
  for (const OpenRow& row : rows) {
    SCOPED_TRACE(row.title);
    const auto code = [&](FileMode mode) {
      return static_cast<int>(
          open_failure(static_cast<SystemError>(row.error), mode, row.directory_found));
    };
    EXPECT_EQ(code(FileMode::kReading), row.reading);
    EXPECT_EQ(code(FileMode::kWriting), row.writing);
    EXPECT_EQ(code(FileMode::kAppending), row.appending);
  }
}

TEST(FileErrorsPosixTest, ARefusedReadWriteOrCloseGivesTheCodeOfItsError) {
  const struct {
    const char* title;
    int error;
    int code;
  } rows[] = {
      {"ENOSPC", ENOSPC, 61},   {"EFBIG", EFBIG, 61}, {"EDQUOT", EDQUOT, 61},
      {"ETXTBSY", ETXTBSY, 70}, {"EBUSY", EBUSY, 70}, {"EAGAIN", EAGAIN, 70},
      {"EIO", EIO, 75},         {"EBADF", EBADF, 75}, {"EROFS", EROFS, 75},
      {"EMLINK", EMLINK, 75},   {"EPIPE", EPIPE, 75},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.title);
    EXPECT_EQ(static_cast<int>(transfer_failure(static_cast<SystemError>(row.error))), row.code);
  }
}

class FileErrorsFilesTest : public TextFilesTest {};

// The directory that counts is the one the link leads into, not the one
// that holds the link.
TEST_F(FileErrorsFilesTest, ALinkIntoAMissingDirectoryIsAMissingPath) {
  std::filesystem::create_symlink(path("nodir") / "file.txt", path("into-nowhere"));
  std::filesystem::create_symlink(path("missing.txt"), path("to-missing"));
  std::filesystem::create_symlink(path("into-nowhere"), path("link-to-link"));
  const struct {
    const char* title;
    const char* name;
    int reading, writing;
  } cases[] = {
      {"a link into a missing directory", "into-nowhere", 76, 76},
      {"a link to a missing file", "to-missing", 53, 0},
      {"a link to such a link", "link-to-link", 76, 76},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(failure_code_of([&] { open_for_reading(3, name(c.name)); }), c.reading);
    EXPECT_EQ(failure_code_of([&] { open_for_writing(4, name(c.name)); }), c.writing);
    close_all_files();
  }
}

// The last block went out in a write that the system took; the close that
// follows is refused (here: its descriptor was closed behind the file's
// back, so the system answers EBADF).
TEST_F(FileErrorsFilesTest, AFailureAtCloseAfterAGoodWriteIsReported) {
  const int free_number = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(free_number, 0);
  ::close(free_number);
  open_for_writing(5, name("out.txt"));
  // Exactly one write block: it is handed to the system at once.
  write_line(5, std::string(510, 'w'));
  EXPECT_EQ(file_bytes("out.txt"), std::string(510, 'w') + "\r\n");
  ASSERT_EQ(::close(free_number), 0) << "the file is not on the lowest free descriptor";
  EXPECT_EQ(failure_code_of([] { close_file(5); }), static_cast<int>(transfer_failure(EBADF)));
  EXPECT_EQ(failure_code_of([] { close_file(5); }), 0) << "the number stays in use";
}

}  // namespace
}  // namespace platform
