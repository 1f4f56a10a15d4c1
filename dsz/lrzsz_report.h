// What lrzsz tells on standard error, per file, read from its own words.
//
// With -vv, lrzsz's sz and sb print "Sending: NAME" for each file, then
// progress lines "Bytes Sent:  1024/  20000   BPS:... ETA 00:00" and, once
// the receiver has taken the whole file, a closing line without ETA:
// "Bytes Sent:  20000   BPS:24665122". Its rz and rb print
// "Receiving: NAME" (the name as stored, after -E renaming) and close a file
// with "Bytes received:   20000/  20000   BPS:28777385". Lines end at CR or LF;
// debugging text may follow on the same line. Names are printed verbatim. A file cut off gets no
// closing line; rz may then say "rz: NAME removed.".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dsz {

struct FileReport {
  std::string name;         // as lrzsz printed it
  bool closed = false;      // lrzsz printed the closing count
  bool skipped = false;     // the other end refused it, or it already existed
  bool removed = false;     // lrzsz deleted what had arrived
  bool unreadable = false;  // the sender could not open it
  long long bytes = 0;      // the last count printed
  long long total = -1;     // the length announced; -1 when not told
  long long cps = 0;        // lrzsz's "BPS" is bytes per second
  int retries = 0;
  long block_size = 0;  // the largest block it came in; 0 when not told
};

struct LrzszReport {
  std::vector<FileReport> files;   // in the order lrzsz took them
  bool transfer_complete = false;  // lrzsz said "Transfer complete"
};

// `known_names` tells whether a file could have a name: dsz handed a sender
// a file of that name, or one of that name really lies in a receiver's
// directory. A name that holds a line break is read whole only when it is
// such a name; any other name is taken to its first CR or LF, and what
// follows is read as lrzsz's next line, so the report of a name no file has
// is never to be trusted.
//
// The reader takes lrzsz's output as it comes and keeps no more of it than
// its longest line: what it holds does not grow with the transfer. Once an
// announcement has been read far enough to be told apart (a receiver's file
// then lies in its directory already), or at the end, it asks about each
// name the announcement could hold, the longest first: one for each line
// break in it.
class LrzszReportReader {
 public:
  using KnownNames = std::function<bool(std::string_view name)>;

  explicit LrzszReportReader(KnownNames known_names);
  ~LrzszReportReader();
  LrzszReportReader(const LrzszReportReader&) = delete;
  LrzszReportReader& operator=(const LrzszReportReader&) = delete;

  void take(std::string_view bytes);
  // What the output said, once it has ended.
  LrzszReport finish();

 private:
  void read_lines(bool at_end);

  struct Lines;
  std::unique_ptr<Lines> lines_;
  KnownNames known_names_;
  std::string pending_;  // the start of a line not yet read
};

// The whole output at once.
LrzszReport read_lrzsz_report(std::string_view output,
                              const std::vector<std::string>& known_names = {});

// The per-block counters of Ymodem ("Blocks received: 7", "Ymodem
// sectors/kbytes sent: 8/ 1k"), a line each, kept off the console.
bool is_block_counter(std::string_view line);

}  // namespace dsz
