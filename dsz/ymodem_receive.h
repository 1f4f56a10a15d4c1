// The receiving side of a Ymodem batch, as dsz speaks it on its own line:
// it asks for streaming (G) or for answered blocks (C), takes 128- and
// 1024-byte blocks with CRC-16, a header block 0 per file (name and
// length; a date and mode are never applied), the empty header that ends
// the batch, and the sender's cancel.
//
// The protocol is pure logic over a YmodemLink: the bytes in and out, a
// clock, and the files being written. What fails is told in a field of the
// result, never thrown.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "posix/line_relay.h"

namespace dsz {

using YmodemClock = std::chrono::steady_clock;

struct LineRead {
  std::string bytes;                                // empty when none came within the wait
  posix::RelayStop stop = posix::RelayStop::kNone;  // set: the line cannot go on
};

// What the receiver runs over.
class YmodemLink {
 public:
  virtual ~YmodemLink() = default;
  // Waits at most `wait` for bytes from the sender.
  virtual LineRead read(std::chrono::milliseconds wait) = 0;
  virtual posix::RelayStop write(std::string_view bytes) = 0;
  virtual YmodemClock::time_point now() = 0;
  // A file of the batch is started under the name its header gives; the
  // link tells the name it keeps it under, or why it cannot (error).
  struct Started {
    std::string kept_as;
    std::string error;
  };
  virtual Started start_file(const std::string& name) = 0;
  // Adds bytes to the file started last; the error, empty when written.
  virtual std::string write_file(std::string_view bytes) = 0;
  virtual void end_file() = 0;
  // What the console is told, as it happens.
  virtual void say(const std::string& message) = 0;
};

struct YmodemFile {
  std::string name;       // as the header gave it
  std::string kept_as;    // as the link keeps it; empty when it was never started
  long long length = -1;  // as the header announced it; -1 when it did not
  long long bytes = 0;    // what was kept of it
  bool whole = false;     // ended by the sender, and as long as announced
  int retries = 0;        // blocks asked for again
  long block_size = 0;    // the largest block it came in
  long long cps = 0;      // bytes per second, from its header to its end
};

struct YmodemBatch {
  std::vector<YmodemFile> files;  // in the order of their headers
  bool ended_well = false;        // the sender closed the batch with an empty header
  posix::RelayStop stop = posix::RelayStop::kNone;
};

// `streaming`: ask for G first, and for C only when the sender does not
// answer it after a few tries.
YmodemBatch receive_ymodem_batch(YmodemLink& link, bool streaming);

// The Xmodem-CRC checksum: CCITT polynomial 1021h, starting at 0.
std::uint16_t ymodem_crc(std::string_view bytes);

}  // namespace dsz
