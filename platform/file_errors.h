// What the system's error number of a refused file call means as a failure
// code. text_files_posix.cc and text_files_win32.cc complete it for their
// system's numbers (errno, GetLastError).
#pragma once

#include <cstdint>

#include "platform/failure.h"
#include "platform/system_file.h"

namespace platform {

using SystemError = std::uint32_t;

// A refused open. Where the system's number does not tell a missing file
// from a missing directory, `directory_found` does: whether the directory
// meant to hold the file (through any symbolic link) exists.
FailureCode open_failure(SystemError error, FileMode mode, bool directory_found);

// A refused read, write or close of an open file.
FailureCode transfer_failure(SystemError error);

}  // namespace platform
