// Running one lrzsz program over the port, on a line of its own that dsz
// relays, within an overall and an idle limit.
#pragma once

#include <string>
#include <vector>

#include "dsz/lrzsz_report.h"
#include "posix/line_relay.h"
#include "posix/serial_port.h"

namespace dsz {

struct LrzszRun {
  bool started = false;
  std::string error;  // why it did not start
  posix::ChildEnd end;
  posix::RelayStop stop = posix::RelayStop::kNone;
  LrzszReport report;              // read from its standard error as it came
  bool ended_within_line = false;  // its last message had no line end
};

struct LrzszLine {
  const posix::SerialPort& port;
  posix::RelayLimits limits;
  bool console_is_line = false;  // our standard error is the port: nothing is shown
};

// dsz relays between the program and the port (line_relay.h), `directory`
// is its current directory. What it writes to standard error is read into
// the report as it comes (with `known_names`, lrzsz_report.h), and shown on
// ours: control bytes escaped, without Ymodem's block counters, and progress
// lines at most a few times a second. It runs in the C locale, as a process
// group of its own, which is killed when the relay stops it.
LrzszRun run_lrzsz(const std::string& program, const std::vector<std::string>& arguments,
                   const LrzszLine& line, const std::string& directory,
                   LrzszReportReader::KnownNames known_names);

}  // namespace dsz
