#include "posix/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace posix {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kQueuePoll{10};
// write_port hands the port no more than this at once.
constexpr std::size_t kWrittenPiece = 64;

struct SpeedCode {
  long speed;
  speed_t code;
};

constexpr SpeedCode kSpeeds[] = {
    {50, B50},         {75, B75},     {110, B110},   {134, B134},     {150, B150},
    {200, B200},       {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},     {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

std::optional<speed_t> speed_code(long speed) {
  for (const SpeedCode& entry : kSpeeds) {
    if (entry.speed == speed) {
      return entry.code;
    }
  }
  return std::nullopt;
}

// Every byte passes unchanged: no echo, no line editing, no signals, no
// XON/XOFF (Ymodem does not escape those bytes), eight data bits.
void make_raw(termios& settings) {
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                             ICRNL | IXON | IXOFF | IXANY);
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  settings.c_cflag |= CS8 | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
}

bool set_flow(termios& settings, FlowControl flow) {
  if (flow == FlowControl::kUnchanged) {
    return true;
  }
#ifdef CRTSCTS
  if (flow == FlowControl::kHardware) {
    settings.c_cflag |= CRTSCTS;
  } else {
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  }
  return true;
#else
  return flow == FlowControl::kNone;
#endif
}

// The modem lines; none for a device without them (a pseudo-terminal).
std::optional<int> modem_lines(int handle) {
  int lines = 0;
  if (ioctl(handle, TIOCMGET, &lines) != 0) {
    return std::nullopt;
  }
  return lines;
}

bool carrier_up(int handle) {
  const std::optional<int> lines = modem_lines(handle);
  return lines && (*lines & TIOCM_CAR) != 0;
}

// O_NONBLOCK: a modem line without carrier would otherwise hold the
// opening; O_NOCTTY: the device must not become this process's terminal.
int open_port_device(const std::string& device) {
  int handle;
  do {
    handle = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (handle < 0 && errno == EINTR);
  return handle;
}

PortOpening failed(SerialPort& port, int error) {
  close(port.handle);
  PortOpening opening;
  opening.system_error = error;
  return opening;
}

}  // namespace

std::string default_port_device(long port) {
  return "/dev/ttyS" + std::to_string(port - 1);
}

PortOpening open_serial_port(const std::string& device, const PortSetup& setup) {
  SerialPort port;
  // Non-blocking only for the opening: the transfer program expects
  // blocking reads.
  port.handle = open_port_device(device);
  if (port.handle < 0) {
    PortOpening opening;
    opening.system_error = errno;
    return opening;
  }
  const int flags = fcntl(port.handle, F_GETFL);
  if (flags < 0 || fcntl(port.handle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return failed(port, errno);
  }
  termios settings{};
  if (tcgetattr(port.handle, &settings) != 0) {
    return {std::move(port), 0, false};  // no terminal: nothing to set
  }
  port.terminal = true;
  port.modem_lines = modem_lines(port.handle).has_value();
  port.carrier_watched = carrier_up(port.handle) && (settings.c_cflag & CLOCAL) == 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&settings);
  port.saved_settings.assign(bytes, bytes + sizeof settings);

  make_raw(settings);
  if (setup.speed) {
    const std::optional<speed_t> code = speed_code(*setup.speed);
    if (!code) {
      PortOpening opening = failed(port, 0);
      opening.unsupported_speed = true;
      return opening;
    }
    if (cfsetispeed(&settings, *code) != 0 || cfsetospeed(&settings, *code) != 0) {
      return failed(port, errno);
    }
  }
  if (!set_flow(settings, setup.flow)) {
    return failed(port, ENOTSUP);
  }
  if (tcsetattr(port.handle, TCSANOW, &settings) != 0) {
    return failed(port, errno);
  }
  return {std::move(port), 0, false};
}

PortCheck check_port_device(const std::string& device) {
  struct stat info {};
  if (stat(device.c_str(), &info) != 0) {
    return {errno == ENOENT || errno == ENOTDIR ? PortFinding::kMissing : PortFinding::kUnknown,
            errno};
  }
  if (S_ISDIR(info.st_mode)) {
    return {PortFinding::kDirectory, 0};
  }
  if (S_ISREG(info.st_mode)) {
    return {PortFinding::kPlainFile, 0};
  }
  if (!S_ISCHR(info.st_mode)) {
    return {PortFinding::kOtherFile, 0};
  }
  const int port = open_port_device(device);
  if (port < 0) {
    return {PortFinding::kCannotOpen, errno};
  }
  const bool terminal = isatty(port) == 1;
  close(port);
  return {terminal ? PortFinding::kTerminal : PortFinding::kNoTerminal, 0};
}

bool is_supported_speed(long speed) {
  return speed_code(speed).has_value();
}

bool serial_line_lost(const SerialPort& port) {
  if (port.handle == kInheritStream) {
    return false;
  }
  pollfd watch{port.handle, POLLIN, 0};
  if (poll(&watch, 1, 0) == 1 && (watch.revents & POLLHUP) != 0) {
    return true;
  }
  return port.carrier_watched && !carrier_up(port.handle);
}

bool finish_sending(const SerialPort& port, milliseconds stall) {
  if (!port.terminal) {
    return true;
  }
  // What a pseudo-terminal was given lies in its other side's buffer, where
  // it stays for that side to read after this side is closed: nothing to
  // wait for.
  if (!port.modem_lines) {
    return true;
  }
  int last = -1;
  auto changed = steady_clock::now();
  for (;;) {
    int queued = 0;
    if (ioctl(port.handle, TIOCOUTQ, &queued) != 0 || queued == 0) {
      break;
    }
    const auto now = steady_clock::now();
    if (queued != last) {
      last = queued;
      changed = now;
    } else if (now - changed >= stall) {
      return false;
    }
    std::this_thread::sleep_for(kQueuePoll);
  }
  // What is left sits in the device's own buffer, which empties by itself.
  tcdrain(port.handle);
  return true;
}

PortTransfer read_port(const SerialPort& port, std::span<char> buffer, milliseconds wait) {
  pollfd watch{port.handle, POLLIN, 0};
  const int ready = poll(&watch, 1, static_cast<int>(wait.count()));
  if (ready <= 0) {
    return {0, ready < 0 && errno != EINTR};
  }
  if ((watch.revents & POLLIN) == 0) {
    return {0, (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0};
  }
  // Raw settings give what has come without waiting for more.
  const ssize_t got = read(port.handle, buffer.data(), buffer.size());
  if (got > 0) {
    return {static_cast<std::size_t>(got), false};
  }
  if (got == 0 && !port.terminal) {
    // A file standing for the port has no more: nothing comes meanwhile.
    std::this_thread::sleep_for(wait);
    return {};
  }
  // A terminal that reads nothing has hung up.
  return {0, (got == 0 && port.terminal) || (got < 0 && errno != EINTR && errno != EAGAIN)};
}

PortTransfer write_port(const SerialPort& port, std::string_view bytes, milliseconds wait) {
  PortTransfer done;
  const auto end = steady_clock::now() + wait;
  while (done.count < bytes.size()) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - steady_clock::now());
    pollfd watch{port.handle, POLLOUT, 0};
    const int ready = poll(&watch, 1, static_cast<int>(std::max(left.count(), 0L)));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0 || (watch.revents & POLLOUT) == 0) {
      done.failed = ready < 0 || (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
      return done;
    }
    // POLLOUT promises room for a small piece, which a blocking port then
    // takes at once.
    const std::size_t piece = std::min(bytes.size() - done.count, kWrittenPiece);
    const ssize_t put = write(port.handle, bytes.data() + done.count, piece);
    if (put > 0) {
      done.count += static_cast<std::size_t>(put);
    } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
      done.failed = true;
      return done;
    }
  }
  return done;
}

void close_serial_port(SerialPort& port) {
  if (port.handle == kInheritStream) {
    return;
  }
  // TCSANOW: a peer that reads nothing more must not hold the program here.
  if (port.terminal && port.saved_settings.size() == sizeof(termios)) {
    termios settings{};
    std::memcpy(&settings, port.saved_settings.data(), sizeof settings);
    tcsetattr(port.handle, TCSANOW, &settings);
  }
  close(port.handle);
  port.handle = kInheritStream;
}

}  // namespace posix
