// Which files went across whole, from lrzsz's report and its exit, and the
// work-log lines that say so.
#pragma once

#include <string>
#include <vector>

#include "dsz/lrzsz_report.h"
#include "dsz/send_files.h"
#include "dsz/work_log.h"

namespace dsz {

struct LineFacts {
  char whole_letter = 'E';       // z, S, Z or R
  bool lrzsz_succeeded = false;  // it ran to its end and exited with 0
  bool line_lost = false;
  long long bps = 0;
  long block_size = 0;
};

// The letter of a file that did not go across whole.
char failed_letter(const LineFacts& facts);

// One line per listed file, in the order of the list. Files with an error
// were not handed to lrzsz; lrzsz's report names the others in order.
std::vector<WorkLogEntry> send_entries(const std::vector<SendFile>& files,
                                       const LrzszReport& report, const LineFacts& facts);

struct Arrival {
  std::string entry;  // the file inside the staging directory; empty when none is there
  FileReport report;
  bool whole = false;
};

// Each file lrzsz named, in its order, then each entry of the staging
// directory it did not name. A named file is matched against the entries
// (staged_entries): only an entry is ever a file, whatever the report says.
// A file is whole when it is there and lrzsz printed its closing count and
// kept it, and then went on to another file, or ended well, or had counted
// the whole announced length. An entry lrzsz did not name is whole only when
// lrzsz ended well.
std::vector<Arrival> arrivals(const LrzszReport& report, const std::vector<std::string>& entries,
                              bool lrzsz_succeeded);

}  // namespace dsz
