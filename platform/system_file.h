// The operating system's side of the text files: names the system refuses,
// what makes two names the same file, and one open file of the system.
// text_files_posix.cc and text_files_win32.cc complete it; text_files.cc
// holds everything else.
//
// The runtime's rule: a failure raises Failure (platform/failure.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/failure.h"
#include "platform/text.h"

namespace platform {

enum class FileMode : std::uint8_t { kReading, kWriting, kAppending };

// Reads ask the system for blocks of this size. What a read delivers never
// depends on it; the tests place bytes at its edges.
inline constexpr std::size_t kReadBlockSize = 64 * 1024;

// Whether an LF on its own ends a line. The files of POSIX hosts end their
// lines with LF; on Windows only a CR does, and an LF after it is dropped.
bool line_feed_ends_lines();

// A name as the system is handed it, and what tells its file apart from
// others: the full path (compared case-blind) and, once the file exists, the
// system's own identity of it (device and node, or volume and file index).
struct FileIdentity {
  std::string system_name;
  std::string full_path;
  bool node_known = false;
  std::uint64_t device = 0;
  std::uint64_t node = 0;
};

struct SystemFile {
  std::intptr_t handle = -1;
  // The length when opened of a file that can be positioned in, else 0.
  std::uint64_t length_at_open = 0;
};

// What a write or a close did: the bytes the system took, and the failure
// code when it took fewer than asked or refused.
struct WriteOutcome {
  std::size_t written = 0;
  std::optional<FailureCode> failure;
};

// False for a name the system refuses whatever the disk holds (too long, or
// holding a byte it does not take in names). The bytes * and ? and those
// below 20h are refused before this is asked.
bool system_accepts_name(const std::string& name);

// The file a name stands for at the time of the open, resolved as the mode
// needs (an existing file for reading, one that may be created otherwise).
FileIdentity identify_file(const std::string& name, FileMode mode);

// Opens the file named by the identity: reading from its first byte, writing
// creating or emptying it, appending creating it or keeping it whole, read
// and written. Completes the identity with what was opened. Refused: raises
// the code of an open.
SystemFile system_open(FileIdentity& identity, FileMode mode, Where where);

// The bytes read, 0 at the physical end; refused: raises the code of a
// transfer (file_errors.h).
std::size_t system_read(SystemFile file, char* buffer, std::size_t size, Where where);

WriteOutcome system_write(SystemFile file, const char* bytes, std::size_t size);

// The length of a file that can be positioned in, else 0; refused: raises 75.
std::uint64_t system_size(SystemFile file, Where where);
void system_seek(SystemFile file, std::uint64_t position, Where where);

// Releases the system file whatever the outcome.
std::optional<FailureCode> system_close(SystemFile file);

}  // namespace platform
