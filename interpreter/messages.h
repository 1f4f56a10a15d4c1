// The interpreter's own messages, worded as the DOS command interpreter words
// them. They go to standard error, so that standard output carries only what
// the commands print.
#pragma once

#include <string>
#include <string_view>

#include "posix/child_process.h"

namespace interpreter {

inline constexpr std::string_view kBadCommand = "Bad command or file name";
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kPathNotFound = "Path not found";
inline constexpr std::string_view kAccessDenied = "Access denied";
inline constexpr std::string_view kInvalidDirectory = "Invalid directory";
inline constexpr std::string_view kRequiredParameterMissing = "Required parameter missing";
inline constexpr std::string_view kTooManyParameters = "Too many parameters - ";
inline constexpr std::string_view kSyntaxError = "Syntax error";
inline constexpr std::string_view kInsufficientMemory = "Insufficient memory";
inline constexpr std::string_view kTooManyFilesOpen = "Too many files open";
inline constexpr std::string_view kInsufficientDiskSpace = "Insufficient disk space";
inline constexpr std::string_view kInvalidSwitch = "Invalid switch - ";

// The message for a failed open, read, write or removal of the named file.
// A missing file is "File not found" when its directory exists, else "Path
// not found".
std::string file_error_message(const std::string& name, int system_error);

// Writes the text and a line end; a stream that cannot take it is ignored.
void write_line(posix::StreamHandle handle, std::string_view text);

}  // namespace interpreter
