// DSZ's work log: one line per file, in fixed columns, which the host's
// programs read back (the count from columns 2 to 9, the path from column 51
// up to the first blank, or between double quotes for a path with blanks;
// lines with E or L in column 1 they pass over).
//
//   column 1      letter: Z received by Zmodem, R by Ymodem, z sent by
//                 Zmodem, S by Ymodem, E failed, L cut off by a lost line
//   2 to 9        byte count
//   10 to 50      bps, cps, errors, flows (lrzsz reports none: 0), block size
//   51 onward     the file's path (in double quotes when it holds a blank
//                 or a tab), a blank, and the serial number -1
#pragma once

#include <string>
#include <vector>

#include "posix/child_process.h"

namespace dsz {

inline constexpr std::size_t kPathColumn = 51;
// The readers take the path from column 51 to its end, however far that
// is, and the host opens it: no longer than a path the system
// opens (4096 bytes with the NUL that ends it).
inline constexpr std::size_t kLongestPath = 4095;
// The longest name the file system takes for a file of a directory; a
// received file's name, with any "-N" that keeps it apart, stays within it.
inline constexpr std::size_t kLongestName = 255;

struct WorkLogEntry {
  char letter = 'E';
  long long bytes = 0;
  long long bps = 0;
  long long cps = 0;
  long long errors = 0;
  long long flows = 0;
  long long block_size = 0;
  std::string path;  // fits the path field (path_field.h)
};

// The eight columns of a byte count, right-aligned; a count of nine digits
// or more in exponent form ("1.2346E8"), which the readers take as a number.
std::string count_field(long long bytes);

// The line without its line end.
std::string work_log_line(const WorkLogEntry& entry);

// Writes the lines, each ended with CR LF, through a handle opened for
// appending; the system's error number, 0 when all were written.
int append_work_log(posix::StreamHandle log, const std::vector<WorkLogEntry>& entries);

}  // namespace dsz
