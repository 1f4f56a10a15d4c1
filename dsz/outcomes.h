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

// One line per listed file, in the order of the list. Files with a problem
// were not handed to lrzsz; lrzsz's report names the others in order.
std::vector<WorkLogEntry> send_entries(const std::vector<SendFile>& files,
                                       const LrzszReport& report, const LineFacts& facts,
                                       const std::string& current_directory);

struct Arrival {
  std::string staged;  // where lrzsz left it
  FileReport report;
  bool whole = false;
};

// What lrzsz left in the staging directory. A file is whole when lrzsz
// printed its closing count and kept it, and then went on to another file,
// or ended well, or had counted the whole announced length. A file that
// lrzsz left without naming it is whole only when lrzsz ended well.
std::vector<Arrival> arrivals(const LrzszReport& report, const std::string& staging,
                              bool lrzsz_succeeded);

}  // namespace dsz
