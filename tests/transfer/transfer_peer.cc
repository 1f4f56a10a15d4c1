// transfer_peer: the caller's end of a serial line, for tests and the demo.
//
//   transfer_peer [--cut-after BYTES] [--hang-up-after BYTES] [--signal-after BYTES SIGNAL]
//                 [--kill-after MS] [--stall-after BYTES] [--keep-line SECONDS] [--console]
//                 [--hangup-report FILE] [--end-report FILE] [--run-limit SECONDS]
//                 [--flip-at OFFSET] [--header-length LENGTH]
//                 [--record-outward FILE] [--delay MS] [--rate BYTES] [--node-hold BYTES]
//                 [--variable NAME] [--peer-directory DIR]
//                 [--peer-output FILE] [--peer-status FILE] PEER... -- HOST...
//
// Opens a pseudo-terminal pair, names its terminal end in the environment
// variable (DSZPORT1 unless told otherwise), and runs two programs: PEER (an
// lrzsz program playing the caller) on pipes that this program relays to and
// from the other end of the pair, and HOST (dsz, or a host program that
// starts it) with that environment. With --cut-after the peer is killed and
// the line hung up once that many bytes have passed, in either direction:
// a line lost midway, at a point that depends on bytes and not on time.
// With --signal-after the peer is killed at that point too, but the line
// stays up and HOST is sent the signal (a number): a host stopped midway.
// With --kill-after HOST alone is killed (SIGKILL) that many milliseconds
// after the signal, as Maximus does after its SIGTERM.
// With --stall-after the peer is stopped (SIGSTOP) there and the line stays
// up but silent: a caller that stops sending midway.
//
// Once HOST has ended, the peer's input normally ends too, once the host's
// last bytes are passed on. With --keep-line the line stays up as a real
// one does, and the peer must end by itself within SECONDS (else it is
// killed). With --console HOST runs as a telnet node's program does: in a
// session of its own whose controlling terminal and standard error are the
// line, and the variable names /dev/tty. --hangup-report writes the
// milliseconds from the hangup (--cut-after), the stall or the signal to
// HOST's end, --end-report
// those from PEER's end to HOST's when PEER ended by itself (negative when
// HOST ended first). With --run-limit HOST's group and PEER are killed once
// the run has taken that long, and the exit status is 124: the run hung.
// --hang-up-after does what a telnet node does when the caller hangs up:
// the line drops and HOST's process group (HOST leads one of its own) gets
// SIGHUP.
//
// The line can also be made to lie, in the peer's bytes to HOST:
// --flip-at changes one bit of the byte at that offset (noise), and
// --header-length rewrites the length in the first Ymodem header the peer
// sends, with the block's CRC made to match (a sender whose header lies).
// --record-outward writes every byte HOST sent to the peer to FILE.
// --delay holds every byte for MS milliseconds each way: a long line.
// --rate passes at most BYTES a second each way: a slow line. --node-hold
// is what a telnet node holds of HOST's bytes on their way to the caller
// (its own socket buffers): it reads that much ahead of the line, no more.
//
// The exit status is HOST's (125 when it could not be run or had to be
// killed); PEER's goes to --peer-status as a number, -1 when it was killed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/child_reaping.h"
#include "testing/ymodem_blocks.h"

namespace {

using platform::ended;
using platform::kill_and_reap;

using Clock = std::chrono::steady_clock;

// Far beyond any transfer the tests make; reached only when something hangs.
constexpr std::chrono::seconds kRunLimit{600};
constexpr int kHung = 124;
// How long the peer may go on once the host has ended.
constexpr std::chrono::seconds kPeerAfterHost{30};
constexpr int kNoHost = 125;
constexpr std::size_t kMostPending = 1 << 20;

struct Options {
  long long cut_after = -1;
  bool hang_up = false;  // at the cut, SIGHUP to HOST's process group
  long long signal_after = -1;
  int signal_number = 0;
  std::optional<std::chrono::milliseconds> kill_after;
  long long stall_after = -1;
  std::optional<std::chrono::seconds> keep_line;
  bool console = false;
  std::string hangup_report;
  std::string end_report;
  std::chrono::seconds run_limit = kRunLimit;
  long long flip_at = -1;
  std::string header_length;
  std::string record_outward;
  std::chrono::milliseconds delay{0};
  long long rate = 0;  // bytes a second; 0: as fast as the peer takes them
  std::size_t node_hold = kMostPending;
  std::string variable = "DSZPORT1";
  std::string peer_directory;
  std::string peer_output;
  std::string peer_status;
  std::vector<std::string> peer;
  std::vector<std::string> host;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "transfer_peer: %s\n", message.c_str());
  std::exit(kNoHost);
}

Options read_options(int argc, char** argv) {
  Options options;
  int index = 1;
  const auto value = [&](const char* option) {
    if (index + 1 >= argc) {
      fail(std::string(option) + " needs a value");
    }
    index += 2;
    return std::string(argv[index - 1]);
  };
  while (index < argc && std::strncmp(argv[index], "--", 2) == 0 && argv[index][2] != '\0') {
    const std::string option = argv[index];
    if (option == "--cut-after") {
      options.cut_after = std::stoll(value("--cut-after"));
    } else if (option == "--hang-up-after") {
      options.cut_after = std::stoll(value("--hang-up-after"));
      options.hang_up = true;
    } else if (option == "--signal-after") {
      if (index + 2 >= argc) {
        fail("--signal-after needs a count and a signal");
      }
      options.signal_after = std::stoll(argv[index + 1]);
      options.signal_number = std::stoi(argv[index + 2]);
      index += 3;
    } else if (option == "--kill-after") {
      options.kill_after = std::chrono::milliseconds{std::stoll(value("--kill-after"))};
    } else if (option == "--stall-after") {
      options.stall_after = std::stoll(value("--stall-after"));
    } else if (option == "--keep-line") {
      options.keep_line = std::chrono::seconds{std::stoll(value("--keep-line"))};
    } else if (option == "--console") {
      options.console = true;
      ++index;
    } else if (option == "--flip-at") {
      options.flip_at = std::stoll(value("--flip-at"));
    } else if (option == "--header-length") {
      options.header_length = value("--header-length");
    } else if (option == "--delay") {
      options.delay = std::chrono::milliseconds{std::stoll(value("--delay"))};
    } else if (option == "--rate") {
      options.rate = std::stoll(value("--rate"));
    } else if (option == "--node-hold") {
      options.node_hold = std::stoull(value("--node-hold"));
    } else if (option == "--record-outward") {
      options.record_outward = value("--record-outward");
    } else if (option == "--hangup-report") {
      options.hangup_report = value("--hangup-report");
    } else if (option == "--end-report") {
      options.end_report = value("--end-report");
    } else if (option == "--run-limit") {
      options.run_limit = std::chrono::seconds{std::stoll(value("--run-limit"))};
    } else if (option == "--variable") {
      options.variable = value("--variable");
    } else if (option == "--peer-directory") {
      options.peer_directory = value("--peer-directory");
    } else if (option == "--peer-output") {
      options.peer_output = value("--peer-output");
    } else if (option == "--peer-status") {
      options.peer_status = value("--peer-status");
    } else {
      fail("unknown option " + option);
    }
  }
  for (; index < argc && std::string(argv[index]) != "--"; ++index) {
    options.peer.push_back(argv[index]);
  }
  for (++index; index < argc; ++index) {
    options.host.push_back(argv[index]);
  }
  if (options.peer.empty() || options.host.empty()) {
    fail("usage: transfer_peer [options] PEER... -- HOST...");
  }
  return options;
}

void make_raw(int terminal) {
  termios settings{};
  if (tcgetattr(terminal, &settings) != 0) {
    fail("no terminal settings: " + std::string(std::strerror(errno)));
  }
  cfmakeraw(&settings);
  tcsetattr(terminal, TCSANOW, &settings);
}

void set_non_blocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Starts a program with the given descriptors on 0, 1 and 2 (-1: inherited),
// in a process group of its own when asked, and in a session of its own
// with that terminal when one is given.
pid_t start(const std::vector<std::string>& command, int input, int output, int error,
            const std::string& directory, bool own_group, int controlling_terminal = -1) {
  const pid_t child = fork();
  if (child < 0) {
    fail("cannot fork: " + std::string(std::strerror(errno)));
  }
  if (child == 0) {
    if (controlling_terminal >= 0) {
      if (setsid() < 0 || ioctl(controlling_terminal, TIOCSCTTY, 0) != 0) {
        _exit(126);
      }
    } else if (own_group) {
      setpgid(0, 0);
    }
    const int chosen[] = {input, output, error};
    for (int target = 0; target < 3; ++target) {
      if (chosen[target] >= 0) {
        dup2(chosen[target], target);
      }
    }
    if (!directory.empty() && chdir(directory.c_str()) != 0) {
      _exit(126);
    }
    signal(SIGPIPE, SIG_DFL);
    std::vector<char*> argv;
    for (const std::string& word : command) {
      argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "transfer_peer: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  return child;
}

// Bytes waiting to go one way, written as the far side takes them.
struct Direction {
  int from = -1;
  int to = -1;
  std::string pending{};
  std::string held{};  // read, not yet passed on: the header being rewritten
  bool header_passed = false;
  long long count = 0;  // bytes read so far
  std::ofstream* record = nullptr;
  // Read, and passed on once their time has come.
  std::chrono::milliseconds delay{0};
  std::deque<std::pair<Clock::time_point, std::string>> delayed{};
  // What is read ahead of the far side, at most.
  std::size_t most_pending = kMostPending;
  // Bytes a second the far side is given, at most (0: no limit), and what
  // the line may pass now: a twentieth of a second's worth at most, so that
  // a pause is no burst. It passes a hundredth of a second's worth at a
  // time, so that a slow line is no busy loop.
  long long rate = 0;
  double credit = 0;
  Clock::time_point credited = Clock::now();

  bool empty() const { return pending.empty() && delayed.empty(); }

  std::size_t passable() {
    if (rate == 0) {
      return pending.size();
    }
    const auto now = Clock::now();
    const double most = std::max(static_cast<double>(rate) / 20, 1.0);
    credit = std::min(
        credit + static_cast<double>(rate) * std::chrono::duration<double>(now - credited).count(),
        most);
    credited = now;
    const std::size_t passable = std::min(pending.size(), static_cast<std::size_t>(credit));
    return passable >= std::min(pending.size(), piece()) ? passable : 0;
  }

  std::size_t piece() const { return static_cast<std::size_t>(std::max(rate / 100, 1LL)); }

  // How long until the line passes another byte of what is pending.
  int line_wait() {
    if (rate == 0 || pending.empty() || passable() > 0) {
      return 20;
    }
    const double wanted = static_cast<double>(std::min(pending.size(), piece()));
    return static_cast<int>(std::ceil((wanted - credit) * 1000 / static_cast<double>(rate)));
  }

  void pass_on(std::string bytes) {
    if (delay.count() == 0) {
      pending += bytes;
    } else {
      delayed.emplace_back(Clock::now() + delay, std::move(bytes));
    }
  }

  // Moves what is due into `pending`; how long until more is.
  int release() {
    const auto now = Clock::now();
    while (!delayed.empty() && delayed.front().first <= now) {
      pending += delayed.front().second;
      delayed.pop_front();
    }
    if (delayed.empty()) {
      return 20;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(delayed.front().first - now);
    return static_cast<int>(std::min<long long>(wait.count(), 20));
  }
};

// A 128-byte header block (SOH, number, complement, data, CRC) with the
// length after the name replaced.
void rewrite_header(std::string& block, const std::string& length) {
  std::string data = block.substr(3, 128);
  const std::size_t name_end = data.find('\0');
  const std::size_t field_end = data.find_first_of(std::string(" \0", 2), name_end + 1);
  data = data.substr(0, name_end + 1) + length + data.substr(field_end);
  data.resize(128, '\0');
  const unsigned crc = platform::ymodem_crc16(data);
  block = block.substr(0, 3) + data + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
}

// What the line does to bytes on their way: noise at an offset, and a
// rewritten first header.
struct Tampering {
  long long flip_at = -1;
  std::string header_length;  // empty: headers pass as they are
};

void tamper(Direction& direction, const char* bytes, std::size_t size, const Tampering& how) {
  std::string got(bytes, size);
  if (how.flip_at >= direction.count &&
      how.flip_at < direction.count + static_cast<long long>(size)) {
    got[static_cast<std::size_t>(how.flip_at - direction.count)] ^= 0x01;
  }
  direction.count += static_cast<long long>(size);
  if (how.header_length.empty() || direction.header_passed) {
    direction.pass_on(std::move(got));
    return;
  }
  direction.held += got;
  if (direction.held.size() >= 133) {
    std::string header = direction.held.substr(0, 133);
    if (header[0] == '\x01' && header[1] == 0) {
      rewrite_header(header, how.header_length);
    }
    direction.pass_on(header + direction.held.substr(133));
    direction.held.clear();
    direction.header_passed = true;
  }
}

// Moves what is ready; false once the reading side has ended.
bool move(Direction& direction, short read_events, short write_events, long long& moved,
          const Tampering& tampering = {}) {
  const std::size_t passable = direction.passable();
  if ((write_events & POLLOUT) != 0 && passable > 0) {
    const ssize_t put = write(direction.to, direction.pending.data(), passable);
    if (put > 0) {
      direction.pending.erase(0, static_cast<std::size_t>(put));
      direction.credit -= static_cast<double>(put);
    } else if (errno != EAGAIN) {
      direction.pending.clear();  // the reader has gone
    }
  }
  if ((read_events & (POLLIN | POLLHUP | POLLERR)) != 0) {
    char buffer[16384];
    const std::size_t room =
        direction.most_pending - std::min(direction.pending.size(), direction.most_pending);
    const ssize_t got = read(direction.from, buffer, std::min(room, sizeof buffer));
    if (got > 0) {
      if (direction.record != nullptr) {
        direction.record->write(buffer, static_cast<std::streamsize>(got));
      }
      tamper(direction, buffer, static_cast<std::size_t>(got), tampering);
      moved += got;
    } else if (got == 0 || errno != EAGAIN) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = read_options(argc, argv);
  signal(SIGPIPE, SIG_IGN);

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    fail("no pseudo-terminal: " + std::string(std::strerror(errno)));
  }
  const std::string terminal_name = ptsname(master);
  // Held open for the whole run, so the raw settings stay while the host
  // opens and closes the line.
  const int terminal = open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
  if (terminal < 0) {
    fail("cannot open " + terminal_name);
  }
  make_raw(terminal);
  fcntl(terminal, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFD, FD_CLOEXEC);

  int to_peer[2];
  int from_peer[2];
  if (pipe(to_peer) != 0 || pipe(from_peer) != 0) {
    fail("no pipes");
  }
  int peer_error = -1;
  if (!options.peer_output.empty()) {
    peer_error = open(options.peer_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  for (const int fd : {to_peer[0], to_peer[1], from_peer[0], from_peer[1]}) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  const pid_t peer =
      start(options.peer, to_peer[0], from_peer[1], peer_error, options.peer_directory, false);
  close(to_peer[0]);
  close(from_peer[1]);
  setenv(options.variable.c_str(), options.console ? "/dev/tty" : terminal_name.c_str(), 1);
  const int console = options.console ? terminal : -1;
  const pid_t host = start(options.host, -1, -1, console, "", true, console);
  if (console < 0) {
    // Set here too, so the group exists before any signal is sent to it.
    setpgid(host, host);
  }

  for (const int fd : {master, to_peer[1], from_peer[0]}) {
    set_non_blocking(fd);
  }
  Direction outward{.from = master, .to = to_peer[1]};   // host to peer
  Direction inward{.from = from_peer[0], .to = master};  // peer to host
  std::ofstream record;
  if (!options.record_outward.empty()) {
    record.open(options.record_outward, std::ios::binary);
    outward.record = &record;
  }
  const Tampering tampering{options.flip_at, options.header_length};
  outward.delay = inward.delay = options.delay;
  outward.rate = inward.rate = options.rate;
  outward.most_pending = options.node_hold;
  long long moved = 0;
  bool relaying = true;
  bool peer_open = true;  // the peer's output has not ended
  std::optional<int> host_status;
  std::optional<int> peer_status;
  const auto start_time = Clock::now();
  std::optional<Clock::time_point> host_end;
  std::optional<Clock::time_point> peer_end;
  std::optional<Clock::time_point> hangup;
  std::optional<Clock::time_point> signalled;
  bool stalled = false;

  while (!host_status || !peer_status) {
    if (!host_status && (host_status = ended(host))) {
      host_end = Clock::now();
    }
    if (!peer_status && (peer_status = ended(peer))) {
      peer_end = Clock::now();
    }
    const auto now = Clock::now();
    if (now - start_time > options.run_limit) {
      std::fprintf(stderr, "transfer_peer: still running after %lld seconds; stopped\n",
                   static_cast<long long>(options.run_limit.count()));
      if (!host_status) {
        kill(-host, SIGKILL);
        kill_and_reap(host);
      }
      if (!peer_status) {
        peer_status = kill_and_reap(peer);
      }
      host_status = kHung;
      break;
    }
    if (!peer_status && host_end &&
        (stalled || now - *host_end > options.keep_line.value_or(kPeerAfterHost))) {
      kill_and_reap(peer);
      peer_status = -1;
    }
    if (options.kill_after && signalled && !host_status &&
        now - *signalled >= *options.kill_after) {
      kill(host, SIGKILL);
      signalled.reset();
    }
    if (!relaying) {
      if (!host_status || !peer_status) {
        poll(nullptr, 0, 20);
      }
      continue;
    }
    // Reads only while the far side keeps up, so a stalled reader holds
    // the writer back as a real line would.
    const auto readable = [](const Direction& direction) {
      return static_cast<short>(direction.pending.size() < direction.most_pending ? POLLIN : 0);
    };
    const auto writable = [](Direction& direction) {
      return static_cast<short>(direction.passable() == 0 ? 0 : POLLOUT);
    };
    const int wait =
        std::min({outward.release(), inward.release(), outward.line_wait(), inward.line_wait()});
    pollfd watch[4] = {
        {master, readable(outward), 0},
        {to_peer[1], writable(outward), 0},
        {peer_open ? from_peer[0] : -1, readable(inward), 0},
        {master, writable(inward), 0},
    };
    poll(watch, 4, wait);
    move(outward, static_cast<short>(watch[0].revents & POLLIN), watch[1].revents, moved);
    if (peer_open && !move(inward, watch[2].revents, 0, moved, tampering)) {
      peer_open = false;
    }
    move(inward, 0, watch[3].revents, moved);
    // Once the host has gone and its last bytes are passed on, the peer
    // reads the end of its input rather than wait for a silent line.
    if (!options.keep_line && host_status && outward.empty() && (watch[0].revents & POLLIN) == 0 &&
        to_peer[1] >= 0) {
      close(to_peer[1]);
      to_peer[1] = outward.to = -1;
    }
    // The peer's last bytes still reach the host after it has gone.
    if (!peer_open && inward.empty()) {
      relaying = false;
    }
    if (options.signal_after >= 0 && moved > options.signal_after && !peer_status) {
      kill_and_reap(peer);
      peer_status = -1;
      if (!host_status) {
        kill(host, options.signal_number);
        signalled = hangup = Clock::now();
      }
    }
    if (options.stall_after >= 0 && moved > options.stall_after && !stalled && !peer_status) {
      kill(peer, SIGSTOP);
      stalled = true;
      hangup = Clock::now();
    }
    if (options.cut_after >= 0 && moved > options.cut_after) {
      if (!peer_status) {
        kill_and_reap(peer);
        peer_status = -1;
      }
      hangup = Clock::now();
      close(master);  // the terminal end sees a hangup
      if (options.hang_up && !host_status) {
        kill(-host, SIGHUP);
      }
      relaying = false;
    }
  }
  if (!options.hangup_report.empty() && hangup && host_end) {
    std::ofstream(options.hangup_report)
        << std::chrono::duration_cast<std::chrono::milliseconds>(*host_end - *hangup).count()
        << '\n';
  }
  if (!options.end_report.empty() && peer_end && host_end) {
    std::ofstream(options.end_report)
        << std::chrono::duration_cast<std::chrono::milliseconds>(*host_end - *peer_end).count()
        << '\n';
  }
  if (!options.peer_status.empty()) {
    std::ofstream(options.peer_status) << *peer_status << '\n';
  }
  return *host_status;
}
