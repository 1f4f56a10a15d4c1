// The serial line a transfer runs over: opened for reading and writing, set
// to raw 8-bit bytes with the chosen speed and flow control, watched for a
// lost line, and handed back with the settings it had.
//
// Nothing here raises (posix/result.h).
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "posix/child_process.h"

namespace posix {

enum class FlowControl {
  kUnchanged,  // as the port had it
  kHardware,   // RTS/CTS
  kNone,
};

struct PortSetup {
  std::optional<long> speed;  // bits per second; none keeps the port's own
  FlowControl flow = FlowControl::kUnchanged;
};

struct SerialPort {
  StreamHandle handle = kInheritStream;
  bool terminal = false;     // settings apply to terminal devices only
  bool modem_lines = false;  // the device has them (a pseudo-terminal has none)
  // The modem's carrier was up at the opening and the port is not local
  // (CLOCAL off): its drop is a lost line.
  bool carrier_watched = false;
  std::vector<unsigned char> saved_settings;  // restored by close_serial_port
};

struct PortOpening {
  SerialPort port;  // handle kInheritStream when the opening failed
  int system_error = 0;
  bool unsupported_speed = false;
};

// The device of port N when DSZPORT<N> names none: the Nth serial port.
std::string default_port_device(long port);

// Opening does not wait for a carrier, and the device does not become the
// controlling terminal. A device that is no terminal is opened as it is.
PortOpening open_serial_port(const std::string& device, const PortSetup& setup);

// What a port's device is, told before a transfer needs it (--check).
enum class PortFinding {
  kTerminal,  // it opens as open_serial_port opens it, and is a terminal
  kMissing,   // no such file
  kUnknown,   // it cannot be looked at (system_error)
  kDirectory,
  kPlainFile,
  kOtherFile,   // neither a file nor a device: a pipe, a socket
  kCannotOpen,  // system_error says why: EACCES or EPERM, not this account's
  kNoTerminal,  // a device, but no terminal
};

struct PortCheck {
  PortFinding finding = PortFinding::kTerminal;
  int system_error = 0;
};

// Opens the device as open_serial_port does and leaves its settings alone.
PortCheck check_port_device(const std::string& device);

// A speed the terminal settings can express.
bool is_supported_speed(long speed);

// The other end went away: the device reports a hangup, or a watched
// carrier has dropped.
bool serial_line_lost(const SerialPort& port);

// Waits until the port has sent what it was given: its output queue empty
// and drained (tcdrain). A queue that does not shrink for `stall` (flow
// control held, a caller gone) ends the wait. A pseudo-terminal has no such
// queue: what it was given waits in its other side's buffer, read there
// after this side is closed, so nothing is waited for. False when bytes were
// still queued.
bool finish_sending(const SerialPort& port, std::chrono::milliseconds stall);

// The port read and written by dsz itself, each call bounded by a wait.
struct PortTransfer {
  std::size_t count = 0;  // bytes read or written
  bool failed = false;    // the port hung up or failed: the line is gone
};

// Waits at most `wait` for bytes, then reads what is there, up to the
// buffer's size; a count of 0 when none came. A file standing for the port
// that has no more gives none.
PortTransfer read_port(const SerialPort& port, std::span<char> buffer,
                       std::chrono::milliseconds wait);

// Writes what the port takes within `wait`: meant for a receiver's short
// answers, each a few bytes.
PortTransfer write_port(const SerialPort& port, std::string_view bytes,
                        std::chrono::milliseconds wait);

// Puts the settings back and closes, without waiting for unsent bytes (a
// peer that reads no more must not hold the program).
void close_serial_port(SerialPort& port);

}  // namespace posix
