// A transfer program on a line of its own. Its standard input is one end of
// a socket pair, its standard output a pipe; the relay moves the bytes
// between them and the serial port itself, holding about a second of the
// line's rate each way. Whatever the program does to its terminal
// (drains, flushes, settings) touches nothing real, so nothing it wrote is
// thrown away, and the relay alone sees the port: a hangup, a dropped
// carrier or a silent line stops the program at once.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "posix/child_process.h"
#include "posix/serial_port.h"

namespace posix {

struct RelayLimits {
  std::chrono::milliseconds overall{0};
  // The caller silent this long: no byte came from the port. The program's
  // own bytes (a receiver's retries) do not keep such a line, but while the
  // caller receives, what the port takes counts too, since a streaming
  // download hears nothing back.
  std::chrono::milliseconds idle{0};
  bool caller_receives = false;
};

enum class RelayStop {
  kNone,      // the program ended by itself
  kOverall,   // the overall limit ran out
  kIdle,      // the caller was silent for the idle limit
  kLineLost,  // the port hung up or its carrier dropped
  kSignal,    // a stop signal was caught (child_process.h)
};

struct RelayEnd {
  int system_error = 0;  // errno when the program or the relay could not be set up
  bool started = false;
  ChildEnd end;
  RelayStop stop = RelayStop::kNone;
  long long to_port = 0;    // bytes the port took
  long long from_port = 0;  // bytes the port gave
  bool all_sent = false;    // every byte the program wrote went out on the port
};

// Starts the request's program as its own process group, with the socket
// pair as its standard input and the pipe as its output; what it writes to standard error
// goes to `messages` as it comes. When the program ends, every byte it
// wrote is written out, within the limits, and the port is waited on until
// it has sent them (see finish_sending). Stopped for any other reason, the
// group is killed at once, and what it said before is still passed on. The port is non-blocking
// while the relay runs, and blocking again afterwards.
RelayEnd relay_child(ChildRequest request, const SerialPort& port, const RelayLimits& limits,
                     const std::function<void(std::string_view)>& messages);

}  // namespace posix
