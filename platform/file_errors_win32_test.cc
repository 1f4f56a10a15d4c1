// Windows' error codes as failure codes, row by row.
#include "platform/file_errors.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace platform {
namespace {

// The mode matters only in the last three rows: ERROR_DISK_FULL wants 53 (file not found) for
// reading, but 67 (too many files) for writing and appending. The other rows want one code for all
// three modes.
TEST(FileErrorsWin32Test, ARefusedOpenGivesTheCodeOfItsError) {
  const struct {
    const char* title;
    DWORD error;
    // Plain numbers of FailureCode, which is why the results are cast to int before they are
    // compared.
    int reading, writing, appending;
  } rows[] = {
      {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND, 53, 53, 53},
      {"ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND, 76, 76, 76},
      {"ERROR_INVALID_DRIVE", ERROR_INVALID_DRIVE, 76, 76, 76},
      {"ERROR_BAD_NETPATH", ERROR_BAD_NETPATH, 76, 76, 76},
      {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, 75, 75, 75},
      {"ERROR_WRITE_PROTECT", ERROR_WRITE_PROTECT, 75, 75, 75},
      {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION, 70, 70, 70},
      {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION, 70, 70, 70},
      {"ERROR_INVALID_NAME", ERROR_INVALID_NAME, 64, 64, 64},
      {"ERROR_BAD_PATHNAME", ERROR_BAD_PATHNAME, 64, 64, 64},
      {"ERROR_FILENAME_EXCED_RANGE", ERROR_FILENAME_EXCED_RANGE, 64, 64, 64},
      {"ERROR_NOT_ENOUGH_MEMORY", ERROR_NOT_ENOUGH_MEMORY, 7, 7, 7},
      {"ERROR_OUTOFMEMORY", ERROR_OUTOFMEMORY, 7, 7, 7},
      {"ERROR_DISK_FULL", ERROR_DISK_FULL, 53, 67, 67},
      {"ERROR_CANNOT_MAKE", ERROR_CANNOT_MAKE, 53, 67, 67},
      {"ERROR_TOO_MANY_OPEN_FILES", ERROR_TOO_MANY_OPEN_FILES, 53, 67, 67},
  };
  for (const auto& row : rows) {
    // All rows share the same checks, so the title is what tells which row failed.
    SCOPED_TRACE(row.title);
    // Windows tells a missing directory by its own code.
    const auto code = [&](FileMode mode) {
      // The directory counts as found in every row, so the 76 wanted for ERROR_PATH_NOT_FOUND has
      // to come from the error number alone.
      return static_cast<int>(open_failure(row.error, mode, true));
    };
    EXPECT_EQ(code(FileMode::kReading), row.reading);
    EXPECT_EQ(code(FileMode::kWriting), row.writing);
    EXPECT_EQ(code(FileMode::kAppending), row.appending);
  }
}

// The same number can mean something else once the file is open: ERROR_DISK_FULL wants 61 (disk
// full) here, not the 53 or 67 of a refused open. Sharing and lock violations stay at 70 and a
// denied access at 75.
TEST(FileErrorsWin32Test, ARefusedReadWriteOrCloseGivesTheCodeOfItsError) {
  const struct {
    const char* title;
    DWORD error;
    int code;
  } rows[] = {
      {"ERROR_DISK_FULL", ERROR_DISK_FULL, 61},
      {"ERROR_HANDLE_DISK_FULL", ERROR_HANDLE_DISK_FULL, 61},
      {"ERROR_FILE_TOO_LARGE", ERROR_FILE_TOO_LARGE, 61},
      {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION, 70},
      {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION, 70},
      {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, 75},
      {"ERROR_INVALID_HANDLE", ERROR_INVALID_HANDLE, 75},
      {"ERROR_WRITE_FAULT", ERROR_WRITE_FAULT, 75},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.title);
    EXPECT_EQ(static_cast<int>(transfer_failure(row.error)), row.code);
  }
}

}  // namespace
}  // namespace platform
