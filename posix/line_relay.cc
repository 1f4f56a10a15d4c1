#include "posix/line_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <span>
#include <vector>

namespace posix {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// What the relay holds each way follows the line: about a second of what
// the far side took, at least a block, so that a slow line holds the
// program back as its own port would and the sender's timeouts see the
// caller's pace, not buffers that fill at once. At most a serial port's
// driver buffer on a serial port, and large pieces on a line without modem
// lines (a pseudo-terminal: telnet, ssh), which may be fast.
constexpr std::size_t kHeldFast = 65536;
constexpr std::size_t kHeldSerial = 4096;
constexpr std::size_t kBlock = 1024;
// The rate is what the far side took in the last four seconds, counted in
// slices: a pseudo-terminal takes bytes in bursts seconds apart on a slow
// line, and the buffers behind it fill at once when the transfer starts.
constexpr milliseconds kSlice{250};
constexpr long long kSlices = 16;
constexpr long long kSlicesASecond = std::chrono::seconds{1} / kSlice;
// The program writes into a pipe that holds a page, the least a pipe
// holds, so that it is no hold of its own beside the relay's. On a line
// that takes more than this a second, where waking the program for each
// page would cost, it holds what the relay does.
constexpr std::size_t kPage = 4096;
constexpr std::size_t kFastLine = std::size_t{1} << 20;
// A carrier, and the end of a program the system cannot watch, are looked
// at this often.
constexpr milliseconds kLook{100};
// Messages gather in the pipe for this long between reads; the pipe is made
// large enough to hold them meanwhile, where the system allows.
constexpr milliseconds kMessagePause{20};
constexpr int kMessagePipe = 1 << 20;
constexpr std::size_t kMessageBuffer = 65536;
// How long a program that has closed its streams may take to exit.
constexpr milliseconds kExitBound{5000};

// The bytes a side takes a second.
class LineRate {
 public:
  void add(steady_clock::time_point now, std::size_t count) { slice_at(now).count += count; }

  std::size_t per_second(steady_clock::time_point now) {
    const long long current = slice_at(now).number;
    std::size_t sum = 0;
    for (const Slice& slice : slices_) {
      sum += slice.number > current - kSlices ? slice.count : 0;
    }
    return sum * kSlicesASecond / kSlices;
  }

 private:
  struct Slice {
    long long number = -kSlices;
    std::size_t count = 0;
  };

  Slice& slice_at(steady_clock::time_point now) {
    const long long number = now.time_since_epoch() / kSlice;
    Slice& slice = slices_[number % kSlices];
    if (slice.number != number) {
      slice = {number, 0};
    }
    return slice;
  }

  Slice slices_[kSlices];
};

// Bytes on their way from one descriptor to another: at most `limit`, which
// follows the rate of the side they go to.
struct Held {
  explicit Held(std::size_t size) : bytes(size), limit(std::min(size, kBlock)) {}

  std::vector<char> bytes;
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t limit;
  LineRate rate;
  std::size_t per_second = 0;

  bool empty() const { return start == end; }
  std::size_t size() const { return end - start; }
  bool full() const { return size() >= limit; }
  // Room for what the limit allows, after the bytes held.
  std::span<char> free_space() {
    if (full()) {
      return {};
    }
    if (bytes.size() - end < limit - size()) {
      std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.begin());
      end -= start;
      start = 0;
    }
    return {bytes.data() + end, limit - size()};
  }
  void taken(std::size_t count) {
    rate.add(steady_clock::now(), count);
    start += count;
    if (start == end) {
      start = end = 0;
    }
  }
  // About a second of what the far side takes, at least a block.
  void follow_rate(steady_clock::time_point now) {
    per_second = rate.per_second(now);
    limit = std::clamp(per_second, std::min(kBlock, bytes.size()), bytes.size());
  }
};

enum class Moved { kSome, kNone, kEnd, kFailed };

Moved read_into(int from, Held& held) {
  const std::span<char> room = held.free_space();
  if (room.empty()) {
    return Moved::kNone;
  }
  const ssize_t got = read(from, room.data(), room.size());
  if (got > 0) {
    held.end += static_cast<std::size_t>(got);
    return Moved::kSome;
  }
  if (got == 0) {
    return Moved::kEnd;
  }
  return errno == EAGAIN || errno == EINTR ? Moved::kNone : Moved::kFailed;
}

// A socket written with MSG_NOSIGNAL: a program that has gone is no signal.
Moved write_from(int to, Held& held, std::size_t& count, bool socket) {
  const char* data = held.bytes.data() + held.start;
  const std::size_t size = held.size();
  const ssize_t put = socket ? send(to, data, size, MSG_NOSIGNAL) : write(to, data, size);
  if (put > 0) {
    count = static_cast<std::size_t>(put);
    held.taken(count);
    return Moved::kSome;
  }
  return put < 0 && (errno == EAGAIN || errno == EINTR) ? Moved::kNone : Moved::kFailed;
}

// A descriptor that refuses stays as it was.
void set_blocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) {
    fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
  }
}

// True once the child has ended; it stays to be reaped.
bool child_gone(int process_id) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(process_id), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == process_id;
}

// The places of the relay's descriptors in its wait.
enum Watched : std::size_t { kPort, kProgramOutput, kProgramInput, kMessages, kEnd, kWatched };

class Relay {
 public:
  Relay(const SerialPort& port, const RelayLimits& limits,
        const std::function<void(std::string_view)>& messages, int line, int output,
        int message_pipe, int process_id)
      : port_(port),
        limits_(limits),
        messages_(messages),
        line_(line),
        output_(output),
        message_pipe_(message_pipe),
        process_id_(process_id),
        end_watch_(watch_child_end(process_id)),
        to_port_(held_size(port)),
        to_program_(held_size(port)) {}
  ~Relay() { close_stream(end_watch_); }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  static std::size_t held_size(const SerialPort& port) {
    return port.modem_lines ? kHeldSerial : kHeldFast;
  }

  RelayStop run() {
    const StopSignalsHeld held;
    const auto start = steady_clock::now();
    heard_ = start;
    next_look_ = start;
    while (program_open_ || messages_open_ || !to_port_.empty()) {
      const auto now = steady_clock::now();
      follow_rate(now);
      if (stop_signal() != 0) {
        return RelayStop::kSignal;
      }
      if (now - start >= limits_.overall) {
        return RelayStop::kOverall;
      }
      if (now - heard_ >= limits_.idle) {
        return RelayStop::kIdle;
      }
      if (now >= next_look_) {
        next_look_ = now + kLook;
        if (serial_line_lost(port_)) {
          return RelayStop::kLineLost;
        }
        // Streams held open by something the program started do not keep
        // the relay waiting once the program itself has ended.
        gone_ = gone_ || (end_watch_ == kInheritStream && child_gone(process_id_));
      }
      // Once the program has ended, its streams are read to what they
      // hold without waiting for more.
      const bool left_to_read = gone_ && ((program_open_ && !to_port_.full()) || messages_open_);
      wait(left_to_read ? now
                        : std::min({start + limits_.overall, heard_ + limits_.idle, look_due()}));
      if (const RelayStop stop = move_port_bytes(); stop != RelayStop::kNone) {
        return stop;
      }
      if (const RelayStop stop = move_program_bytes(); stop != RelayStop::kNone) {
        return stop;
      }
      read_messages();
    }
    return RelayStop::kNone;
  }

  // What the program said before it was stopped still counts (a file it
  // closed just before a hangup): read once it and its group are gone.
  void read_last_messages() {
    while (messages_open_) {
      const ssize_t got = read(message_pipe_, message_buffer_.data(), message_buffer_.size());
      if (got <= 0) {
        return;
      }
      messages_(std::string_view(message_buffer_.data(), static_cast<std::size_t>(got)));
    }
  }

  long long to_port_count() const { return to_port_count_; }
  long long from_port_count() const { return from_port_count_; }

 private:
  // What the relay holds each way, and what the program's pipe and line
  // hold beside it, follow the rate of the side the bytes go to.
  void follow_rate(steady_clock::time_point now) {
    to_port_.follow_rate(now);
    to_program_.follow_rate(now);
#ifdef F_SETPIPE_SZ
    const std::size_t pipe =
        to_port_.per_second > kFastLine ? std::bit_ceil(std::max(to_port_.limit, kPage)) : kPage;
    // Refused while the pipe holds more; asked again on the next round.
    if (pipe != pipe_size_ && fcntl(output_, F_SETPIPE_SZ, static_cast<int>(pipe)) >= 0) {
      pipe_size_ = pipe;
    }
#endif
    if (const std::size_t line = std::bit_ceil(to_program_.limit); line != line_size_) {
      line_size_ = line;
      const int size = static_cast<int>(line);
      setsockopt(line_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
  }

  // The next look at the carrier and the program's end, where the wait
  // cannot see them; the next batch of messages while they gather.
  steady_clock::time_point look_due() const {
    auto due = steady_clock::time_point::max();
    if (port_.carrier_watched || (end_watch_ == kInheritStream && !gone_)) {
      due = next_look_;
    }
    if (messages_open_ && !messages_due()) {
      due = std::min(due, last_messages_ + kMessagePause);
    }
    return due;
  }

  // Until a descriptor is ready for what is wanted of it, the deadline has
  // come or a stop signal is caught.
  void wait(steady_clock::time_point deadline) {
    watched_[kPort] = {port_.handle,
                       static_cast<short>((port_readable_ && !to_program_.full() ? POLLIN : 0) |
                                          (to_port_.empty() ? 0 : POLLOUT)),
                       0};
    // The program's pipe and line only while something is wanted of them:
    // a hangup is told whether asked for or not, and would not let the
    // relay wait while the port takes what is held.
    const bool reading = program_open_ && !to_port_.full();
    watched_[kProgramOutput] = {reading ? output_ : kInheritStream, POLLIN, 0};
    watched_[kProgramInput] = {to_program_.empty() ? kInheritStream : line_, POLLOUT, 0};
    watched_[kMessages] = {messages_open_ && messages_due() ? message_pipe_ : kInheritStream,
                           POLLIN, 0};
    watched_[kEnd] = {gone_ ? kInheritStream : end_watch_, POLLIN, 0};
    wait_for_handles(watched_, deadline);
    gone_ = gone_ || watched_[kEnd].ready != 0;
  }

  // The caller's bytes to the program's line, what the program wrote to
  // the port: what came in goes out in the same round.
  RelayStop move_port_bytes() {
    if (const RelayStop stop = read_port(watched_[kPort].ready); stop != RelayStop::kNone) {
      return stop;
    }
    return write_port();
  }

  RelayStop move_program_bytes() {
    read_program(watched_[kProgramOutput].handle != kInheritStream, watched_[kProgramOutput].ready);
    if (const RelayStop stop = write_port(); stop != RelayStop::kNone) {
      return stop;
    }
    write_program();
    return RelayStop::kNone;
  }

  // Once the program has ended, what is in the pipe is read without a wait,
  // and the pipe is given up when it holds nothing: what the program
  // started may hold it open.
  void read_messages() {
    if (!messages_open_ ||
        ((watched_[kMessages].ready & (POLLIN | POLLHUP | POLLERR)) == 0 && !gone_)) {
      return;
    }
    const ssize_t got = read(message_pipe_, message_buffer_.data(), message_buffer_.size());
    last_messages_ = steady_clock::now();
    if (got > 0) {
      messages_(std::string_view(message_buffer_.data(), static_cast<std::size_t>(got)));
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR) || gone_) {
      messages_open_ = false;
    }
  }

  // Messages are read in batches: a program that prints its progress for
  // every block does not wake the relay for each line. Once it has ended,
  // what is left is read at once.
  bool messages_due() const {
    return gone_ || !program_open_ || steady_clock::now() - last_messages_ >= kMessagePause;
  }

  RelayStop read_port(short events) {
    if ((events & POLLIN) != 0) {
      const std::size_t before = to_program_.size();
      const Moved moved = read_into(port_.handle, to_program_);
      if (moved == Moved::kSome) {
        from_port_count_ += static_cast<long long>(to_program_.size() - before);
        heard_ = steady_clock::now();
      } else if (moved == Moved::kFailed || (moved == Moved::kEnd && port_.terminal)) {
        return RelayStop::kLineLost;
      } else if (moved == Moved::kEnd) {
        port_readable_ = false;  // a file standing for the port has no more
      }
    } else if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      return RelayStop::kLineLost;
    }
    return RelayStop::kNone;
  }

  RelayStop write_port() {
    if (to_port_.empty()) {
      return RelayStop::kNone;
    }
    std::size_t count = 0;
    const Moved moved = write_from(port_.handle, to_port_, count, false);
    if (moved == Moved::kFailed) {
      return RelayStop::kLineLost;
    }
    if (moved == Moved::kSome) {
      to_port_count_ += static_cast<long long>(count);
      if (limits_.caller_receives) {
        heard_ = steady_clock::now();
      }
    }
    return RelayStop::kNone;
  }

  // Read only while there is room: a hangup is reported whether it was
  // asked about or not, and the bytes before it are still to be taken. Once
  // the program has ended, its output is read without a wait and given up
  // when it holds nothing.
  void read_program(bool asked, short events) {
    if (!asked || ((events & (POLLIN | POLLHUP | POLLERR)) == 0 && !gone_)) {
      return;
    }
    const Moved moved = read_into(output_, to_port_);
    if (moved == Moved::kEnd || moved == Moved::kFailed || (moved == Moved::kNone && gone_)) {
      program_open_ = false;
    }
  }

  void write_program() {
    std::size_t count = 0;
    if (!to_program_.empty() && write_from(line_, to_program_, count, true) == Moved::kFailed) {
      to_program_.taken(to_program_.size());  // the program reads no more
    }
  }

  const SerialPort& port_;
  const RelayLimits& limits_;
  const std::function<void(std::string_view)>& messages_;
  const int line_;    // the program's input
  const int output_;  // the program's output
  const int message_pipe_;
  const int process_id_;
  const StreamHandle end_watch_;
  Held to_port_;
  Held to_program_;
  WaitedHandle watched_[kWatched];
  long long to_port_count_ = 0;
  long long from_port_count_ = 0;
  bool port_readable_ = true;
  bool program_open_ = true;
  bool messages_open_ = true;
  bool gone_ = false;
  std::size_t pipe_size_ = 0;
  std::size_t line_size_ = 0;
  steady_clock::time_point heard_;  // the last byte that kept the line from being idle
  steady_clock::time_point next_look_;
  steady_clock::time_point last_messages_;
  std::vector<char> message_buffer_ = std::vector<char>(kMessageBuffer);
};

}  // namespace

RelayEnd relay_child(ChildRequest request, const SerialPort& port, const RelayLimits& limits,
                     const std::function<void(std::string_view)>& messages) {
  RelayEnd result;
  // The program's input, its output and its messages; the relay's ends first.
  int line[2] = {-1, -1};
  int output[2] = {-1, -1};
  int message_pipe[2] = {-1, -1};
  const auto close_all = [&](bool programs_ends) {
    const int index = programs_ends ? 1 : 0;
    for (int* ends : {line, output, message_pipe}) {
      if (ends[index] >= 0) {
        close(ends[index]);
        ends[index] = -1;
      }
    }
  };
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0 ||
      pipe2(output, O_CLOEXEC) != 0 || pipe2(message_pipe, O_CLOEXEC) != 0) {
    result.system_error = errno;
    close_all(true);
    close_all(false);
    return result;
  }
#ifdef F_SETPIPE_SZ
  fcntl(message_pipe[0], F_SETPIPE_SZ, kMessagePipe);
  fcntl(output[0], F_SETPIPE_SZ, static_cast<int>(kPage));
#endif
  request.standard_input = line[1];
  request.standard_output = output[1];
  request.standard_error = message_pipe[1];
  request.own_process_group = true;
  const StartedChild child = start_child(request);
  close_all(true);
  if (child.outcome != StartOutcome::kStarted) {
    result.system_error = child.system_error;
    close_all(false);
    return result;
  }
  result.started = true;
  for (const int fd : {line[0], output[0], message_pipe[0], port.handle}) {
    set_blocking(fd, false);
  }
  Relay relay(port, limits, messages, line[0], output[0], message_pipe[0], child.process_id);
  result.stop = relay.run();
  result.to_port = relay.to_port_count();
  result.from_port = relay.from_port_count();
  if (result.stop == RelayStop::kNone) {
    result.all_sent = finish_sending(port, limits.idle);
    result.end = wait_group(child.process_id, kExitBound);
  } else {
    result.end = wait_group(child.process_id, milliseconds{0});
    relay.read_last_messages();
  }
  set_blocking(port.handle, true);
  close_all(false);
  return result;
}

}  // namespace posix
