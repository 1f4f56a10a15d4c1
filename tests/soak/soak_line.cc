// The lines of a wave: for each session a pseudo-terminal pair whose
// terminal end the host's dsz opens as its port, and the caller's lrzsz on
// pipes that this relay moves to and from the other end, faults and all.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "testing/child_reaping.h"
#include "tests/soak/soak.h"

namespace soak {
namespace {

using platform::ended;
using platform::kill_and_reap;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Bounds that only a hung program reaches.
constexpr auto kCallerAfterHost = std::chrono::seconds{10};
constexpr auto kLineAfterHost = std::chrono::seconds{15};
constexpr auto kLeftoversAfterLine = std::chrono::seconds{30};
constexpr auto kSessionLimit = std::chrono::seconds{240};
// A direction holding this much is not read again until its writes catch up, so back-pressure
// reaches the sender. The test comes before the read, so one read can pass the mark: 65535 bytes
// held plus 16384 read without noise make 81919.
constexpr std::size_t kMostPending = 1 << 16;

// Reads errno, so call it before anything else that could change it.
std::string errno_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Sets the flag on the open file description and keeps the other flags. The far ends of the pipes
// and the terminal have descriptions of their own, so the programs there still block as usual.
void set_non_blocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void close_on_exec(int fd) {
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

struct Start {
  std::vector<std::string> command;
  std::vector<std::string> environment;  // NAME=value added or replaced
  fs::path directory;
  int input = -1;
  int output = -1;
  int error = -1;
  bool own_group = false;
  long long file_size_limit = -1;
};

// What allocates is built before the fork, and argv and envp point into s.command and environment,
// so neither may change until the exec. The caller gets a pid even if the program cannot run: that
// shows later, as exit status 126 for the directory or 127 for the exec.
pid_t start(const Start& s) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry = *variable;
    // The name keeps its '=', so a change to PATH= leaves PATHX=1 alone. An entry without '='
    // yields an empty name, which any change starts with, so it is dropped as soon as there is one
    // change.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& change : s.environment) {
      replaced = replaced || change.starts_with(name);
    }
    if (!replaced) {
      environment.push_back(entry);
    }
  }
  environment.insert(environment.end(), s.environment.begin(), s.environment.end());
  std::vector<char*> argv;
  for (const std::string& word : s.command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) {
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    throw std::runtime_error(errno_text("fork"));
  }
  if (child == 0) {
    if (s.own_group) {
      setpgid(0, 0);
    }
    const int chosen[] = {s.input, s.output, s.error};
    for (int target = 0; target < 3; ++target) {
      // The copies made by dup2 do not carry close-on-exec, so they survive the exec while the
      // originals, opened with that flag, close.
      dup2(chosen[target], target);
    }
    if (chdir(s.directory.c_str()) != 0) {
      _exit(126);
    }
    // An ignored signal stays ignored across exec, so the program would otherwise inherit this
    // process's setting for SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    if (s.file_size_limit >= 0) {
      // Ignored, so a write past the limit fails as on a full disk.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(s.file_size_limit),
                         static_cast<rlim_t>(s.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The search for a bare name such as rz uses the PATH of this process, not the one in envp.
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The child and the parent both set the group, so it exists whichever runs first, and
  // kill(-child, ...) works as soon as this function returns.
  if (s.own_group) {
    setpgid(child, child);
  }
  return child;
}

const char* program_name(const Session& s) {
  return s.tormavel ? "tormavel" : "quentrax";
}

std::vector<std::string> caller_command(const Session& s) {
  if (!s.upload) {
    return {s.tormavel ? "rb" : "rz"};
  }
  std::vector<std::string> command = {s.tormavel ? "sb" : "sz"};
  if (s.faults.hostile_names) {
    command.emplace_back("-f");  // the name goes as given, path and all
  }
  // Ends the options, so a file name that begins with '-' is still taken as a name.
  command.emplace_back("--");
  for (const CallerFile& file : s.files) {
    command.push_back(file.name);
  }
  return command;
}

// One session's line and its state.
struct Line {
  const Session* session = nullptr;
  int master = -1;
  // Held open here for the whole session. Were the host's the last descriptor on the terminal, its
  // close would make the master report a hang-up and fail reads.
  int terminal = -1;
  int to_caller = -1;
  int from_caller = -1;
  pid_t caller = -1;
  pid_t host = -1;
  std::string outward;  // host to caller
  std::string inward;   // caller to host
  // Bytes read from both ends together, counted before noise drops or doubles them. The faults in
  // act measure their moments by this count.
  long long moved = 0;
  bool caller_open = true;
  std::optional<int> host_status;
  // Set to the caller's own status once it ends, or to -1 when end_caller had to kill it. Once
  // set, the pid is reaped and must not be waited for again.
  std::optional<int> caller_status;
  Clock::time_point started;
  std::optional<Clock::time_point> host_end;
  std::optional<Clock::time_point> line_closed_at;
  bool silent = false;
  bool line_ended = false;
  std::size_t next_delay = 0;
  Clock::time_point hold_until;
  std::optional<Clock::time_point> signal_due;
  bool signal_sent = false;
  std::optional<Clock::time_point> kill_due;
  bool kill_landed = false;
  // Bytes this direction may still read under the rate limit, fractions included. It also falls
  // when there is no limit, but is not consulted then.
  double outward_room = 0;
  double inward_room = 0;
  Clock::time_point last_fill;
  std::minstd_rand noise_random;
  bool done = false;
  LineEndState end;
  // Shared by two searches of /proc: act spaces its hunt for a kill target by 5 ms, and
  // watch_leftovers its checks by 100 ms.
  Clock::time_point next_scan;
};

// May be called again on a closed line: the descriptor is closed once, but line_closed_at moves to
// the latest call.
void close_line(Line& line) {
  if (line.master >= 0) {
    close(line.master);
    line.master = -1;
  }
  line.line_closed_at = Clock::now();
}

void end_caller(Line& line) {
  if (!line.caller_status) {
    kill_and_reap(line.caller);
    line.caller_status = -1;
  }
}

// The byte on its way, as a noisy line passes it on.
void pass_on(Line& line, std::string& pending, const char* bytes, std::size_t count) {
  // The noise is split evenly among three faults. At 0.03, a draw below 0.01 drops the byte, one
  // below 0.02 flips one of its bits, one below 0.03 doubles it, and the rest pass unchanged.
  const double noise = line.session->faults.noise;
  if (noise <= 0) {
    pending.append(bytes, count);
    return;
  }
  std::uniform_real_distribution<double> draw(0, 1);
  for (std::size_t i = 0; i < count; ++i) {
    const double r = draw(line.noise_random);
    if (r < noise / 3) {
      continue;  // dropped
    }
    if (r < noise * 2 / 3) {
      pending.push_back(static_cast<char>(bytes[i] ^ (1 << (line.noise_random() % 8))));
    } else if (r < noise) {
      pending.append(2, bytes[i]);
    } else {
      pending.push_back(bytes[i]);
    }
  }
}

// Reads what the rate lets through, at most `room` bytes.
bool read_into(Line& line, int from, std::string& pending, double& room) {
  // True means the source is still open, even if nothing was read because the buffer is full, the
  // rate leaves no room or no data is waiting. False means the end of the data or a real error.
  if (pending.size() >= kMostPending) {
    return true;
  }
  std::size_t most = 16384;
  if (line.session->faults.bits_per_second > 0) {
    if (room < 1) {
      return true;
    }
    // Rounds down and leaves the fraction for later: with room for 28.8 bytes at most 28 are read,
    // and 0.8 stays.
    most = std::min(most, static_cast<std::size_t>(room));
  }
  char buffer[16384];
  const ssize_t got = read(from, buffer, most);
  if (got > 0) {
    room -= static_cast<double>(got);
    line.moved += got;
    pass_on(line, pending, buffer, static_cast<std::size_t>(got));
    return true;
  }
  return got < 0 && errno == EAGAIN;
}

// A short write leaves the rest at the front of pending for the next turn. An EPIPE gets as far as
// the test below only if this process ignores SIGPIPE, which would otherwise end it inside write.
void write_from(int to, std::string& pending) {
  if (to < 0 || pending.empty()) {
    return;
  }
  const ssize_t put = write(to, pending.data(), pending.size());
  if (put > 0) {
    pending.erase(0, static_cast<std::size_t>(put));
  } else if (put < 0 && errno != EAGAIN) {
    pending.clear();  // the reader has gone
  }
}

// The host's pid is known from the start. Other targets come and go, so they are looked up by name
// among the processes carrying the session's marker, and an empty result means act tries again
// later.
std::optional<pid_t> find_target(const Line& line) {
  const Faults& f = line.session->faults;
  if (f.kill == KillTarget::kPass) {
    return line.host;
  }
  const std::string wanted = f.kill == KillTarget::kDsz ? "dsz" : "comshell";
  for (const auto& [pid, name] : processes_of(line.session->marker)) {
    if (name == wanted) {
      return pid;
    }
  }
  return std::nullopt;
}

// Faults whose moment has come.
void act(Line& line, Clock::time_point now) {
  const Faults& f = line.session->faults;
  if (f.line_end != LineEnd::kNone && !line.line_ended && line.moved > f.line_end_at &&
      !line.host_status) {
    line.line_ended = true;
    if (f.line_end == LineEnd::kSilent) {
      // The caller is stopped, not ended, so its pipes stay open and neither side sees a close.
      // Meanwhile run_wave reads and discards what the host sends.
      kill(line.caller, SIGSTOP);
      line.silent = true;
    } else {
      end_caller(line);
      close_line(line);
      if (f.line_end == LineEnd::kHangUp) {
        // Sent outright, since start gives the host a process group but not a session with this
        // terminal as its controlling one. The negative pid reaches the whole group.
        kill(-line.host, SIGHUP);
      }
    }
  }
  if (f.signal_number != 0 && !line.signal_due && line.moved >= f.signal_at) {
    // The moment is fixed when the count is first reached and then left alone. With signal_at 5000
    // and a delay of 20 ms, the signal goes on the first pass at least 20 ms after the pass that
    // saw 5000 bytes.
    line.signal_due = now + milliseconds(f.signal_delay_ms);
  }
  if (line.signal_due && !line.signal_sent && now >= *line.signal_due && !line.host_status) {
    kill(-line.host, f.signal_number);
    line.signal_sent = true;
  }
  if (f.kill != KillTarget::kNone && !line.kill_due && line.moved >= f.kill_at) {
    line.kill_due = now + milliseconds(f.kill_delay_ms);
  }
  if (line.kill_due && !line.kill_landed && now >= *line.kill_due && !line.host_status &&
      now >= line.next_scan) {
    // The first moment from then on at which the target runs.
    if (const std::optional<pid_t> target = find_target(line)) {
      kill(*target, SIGKILL);
      line.kill_landed = true;
    }
    line.next_scan = now + milliseconds(5);
  }
  // Takes at most one delay per pass, in list order, so the offsets must ascend: an earlier entry
  // with a larger offset holds back those behind it. A new hold replaces hold_until and does not
  // add to it.
  if (line.next_delay < f.delays.size() && line.moved >= f.delays[line.next_delay].first) {
    line.hold_until = now + milliseconds(f.delays[line.next_delay].second);
    ++line.next_delay;
  }
}

void open_line(Line& line, const Programs& programs, const Layout& layout, FillMethod fill) {
  const Session& s = *line.session;
  line.master = posix_openpt(O_RDWR | O_NOCTTY);
  // The terminal end cannot be opened until it has been granted and unlocked.
  if (line.master < 0 || grantpt(line.master) != 0 || unlockpt(line.master) != 0) {
    throw std::runtime_error(errno_text("no pseudo-terminal"));
  }
  const std::string terminal_name = ptsname(line.master);
  line.terminal = open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
  termios settings{};
  tcgetattr(line.terminal, &settings);
  // Raw mode stops the terminal from echoing, translating line ends or turning control bytes into
  // signals, any of which would alter a binary transfer. It is set before the host starts.
  cfmakeraw(&settings);
  tcsetattr(line.terminal, TCSANOW, &settings);
  close_on_exec(line.terminal);
  close_on_exec(line.master);
  int to_peer[2];
  int from_peer[2];
  // Close-on-exec matters because later sessions fork from this same process: a stray copy of a
  // write end in another child would keep a reader from ever seeing the end of its input.
  if (pipe2(to_peer, O_CLOEXEC) != 0 || pipe2(from_peer, O_CLOEXEC) != 0) {
    throw std::runtime_error(errno_text("no pipe"));
  }
  const int null_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int caller_error =
      open(layout.output(s, "caller.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int host_output =
      open(layout.output(s, "host.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int host_error =
      open(layout.output(s, "host.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  line.caller = start({.command = caller_command(s),
                       .environment = {"LC_ALL=C"},
                       .directory = layout.caller(s),
                       .input = to_peer[0],
                       .output = from_peer[1],
                       .error = caller_error});
  // Joining an empty name adds the trailing slash to the directory.
  const std::string node = (layout.node(s.node) / "").string();
  const std::string path = programs.directory.string() + ":/usr/bin:/bin";
  const bool limit =
      fill == FillMethod::kFileSizeLimit && (s.faults.fill_upload || s.faults.fill_node);
  // The host gets the terminal by name in DSZPORT1, not as a descriptor. SOAK_SESSION passes to
  // whatever it starts, unless a program changes its environment, and is how processes_of finds
  // them. The caller is not given it and so is not counted as a leftover.
  line.host = start(
      {.command = {(programs.directory / program_name(s)).string(), "-T0" + std::to_string(s.node),
                   "-B57600", layout.control(s).string()},
       .environment = {"DSZLOG=DSZWORK.LOG", "QUENTRAX=" + node,
                       "COMSPEC=" + (programs.directory / "comshell").string(), "PATH=" + path,
                       "DSZPORT1=" + terminal_name, "DSZIDLE=5", "DSZLIMIT=60",
                       "QUENTRAX_KEYWAIT=0", "LC_ALL=C", "SOAK_SESSION=" + s.marker},
       .directory = layout.node(s.node),
       .input = null_input,
       .output = host_output,
       .error = host_error,
       .own_group = true,
       .file_size_limit = limit ? s.faults.room : -1});
  // The children hold their own copies by now. If this process kept from_peer[1], reading
  // from_caller would never reach the end after the caller exits.
  for (const int fd :
       {to_peer[0], from_peer[1], null_input, caller_error, host_output, host_error}) {
    close(fd);
  }
  line.to_caller = to_peer[1];
  line.from_caller = from_peer[0];
  for (const int fd : {line.master, line.to_caller, line.from_caller}) {
    set_non_blocking(fd);
  }
  // Starting the refill clock here keeps the first refill from counting time before the session.
  line.started = line.last_fill = Clock::now();
  line.noise_random.seed(static_cast<unsigned>(std::hash<std::string>{}(s.marker)));
}

// After the host: the processes the session left, given their bound.
void watch_leftovers(Line& line, Clock::time_point now) {
  if (now < line.next_scan) {
    return;
  }
  line.next_scan = now + milliseconds(100);
  if (line.silent) {
    end_caller(line);  // stopped: it would never read the end of its input
  }
  // The host itself is already reaped here, so what is found are processes it left running.
  const auto left = processes_of(line.session->marker);
  const bool killed = line.kill_landed;
  if (left.empty()) {
    int unread = 0;
    if (line.master >= 0) {
      ioctl(line.master, FIONREAD, &unread);
    }
    // The host's last bytes go on before the caller reads the end.
    if (line.to_caller >= 0 && line.outward.empty() && unread == 0) {
      close(line.to_caller);  // the caller reads the end of its input
      line.to_caller = -1;
    }
    // Finished once the caller has exited and its last bytes have gone to the terminal, or there
    // is no line left to take them. A caller still running 10 seconds after the host is killed.
    if (line.caller_status && (line.inward.empty() || line.master < 0)) {
      line.done = true;
    } else if (now - *line.host_end > kCallerAfterHost) {
      end_caller(line);
      line.done = true;
    }
    return;
  }
  // The pass has ended; what it started runs on only when a kill cut it off
  // from them, and ends once the line has.
  if (!killed && now - *line.host_end > std::chrono::seconds{3}) {
    line.end.leftovers = true;
  }
  // Without a landed kill the line is cut at the first check that finds a process left, which then
  // has until 3 seconds after the host's end. After a landed kill the line stays up for 15
  // seconds, then 30 more pass before the rest count as leftovers, about 45 in all.
  if (line.master >= 0 && (!killed || now - *line.host_end > kLineAfterHost)) {
    end_caller(line);
    close_line(line);
  }
  if (line.line_closed_at && now - *line.line_closed_at > kLeftoversAfterLine) {
    line.end.leftovers = true;
  }
  // Also true when run_wave has already stopped the session for exceeding its limit, in which case
  // the survivors are killed at the first check.
  if (line.end.leftovers) {
    for (const auto& [pid, name] : left) {
      line.end.leftover_names.push_back(name);
      kill(pid, SIGKILL);
    }
    end_caller(line);
    close_line(line);
    line.done = true;
  }
}

}  // namespace

std::vector<std::pair<pid_t, std::string>> processes_of(const std::string& marker) {
  std::vector<std::pair<pid_t, std::string>> found;
  const std::string wanted = "SOAK_SESSION=" + marker;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) {
    return found;
  }
  while (const dirent* entry = readdir(proc)) {
    // Names in /proc that are not process numbers give 0 here and are skipped.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) {
      continue;
    }
    const std::string base = "/proc/" + std::string(entry->d_name);
    std::ifstream stat(base + "/stat");
    std::string stat_line;
    std::getline(stat, stat_line);
    // The name in parentheses may itself hold spaces or ')', so the last one marks its end, and
    // the state letter stands two places on: in "42 (a) b) S 1" that is S. A process that vanished
    // meanwhile gives an empty line and is skipped.
    const auto close_paren = stat_line.rfind(')');
    if (close_paren == std::string::npos || close_paren + 2 >= stat_line.size() ||
        stat_line[close_paren + 2] == 'Z') {
      continue;  // gone, or a zombie whose parent reaps it
    }
    std::ifstream environment(base + "/environ");
    std::string variable;
    bool ours = false;
    // The entries are separated by NUL bytes and compared whole, so marker 1 does not match a
    // process of marker 12. An unreadable file gives no entries, and the process is passed over.
    while (std::getline(environment, variable, '\0')) {
      if (variable == wanted) {
        ours = true;
        break;
      }
    }
    if (ours) {
      std::ifstream comm(base + "/comm");
      std::string name;
      std::getline(comm, name);
      found.emplace_back(pid, name);
    }
  }
  closedir(proc);
  return found;
}

std::vector<LineEndState> run_wave(const Programs& programs, const Layout& layout,
                                   const std::vector<Session>& sessions, FillMethod fill) {
  // Sized once and not resized. Each line points into sessions, which must stay unchanged until
  // the wave is over, and the results come back in the same order.
  std::vector<Line> lines(sessions.size());
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    lines[i].session = &sessions[i];
    open_line(lines[i], programs, layout, fill);
  }
  const auto wave_start = Clock::now();
  for (;;) {
    std::vector<pollfd> watch;
    bool all_done = true;
    for (Line& line : lines) {
      if (line.done) {
        continue;
      }
      all_done = false;
      const auto now = Clock::now();
      const bool held = now < line.hold_until;
      const double rate = static_cast<double>(line.session->faults.bits_per_second);
      if (rate > 0) {
        const double seconds = std::chrono::duration<double>(now - line.last_fill).count();
        // Ten bits are counted per byte, and at most a twentieth of a second is saved up. At 57600
        // bits per second that is 5760 bytes a second and a cap of 288 bytes. The floor of 16
        // takes over below 3200 bits per second.
        const double most = std::max(16.0, rate / 10.0 / 20);
        line.outward_room = std::min(most, line.outward_room + seconds * rate / 10);
        line.inward_room = std::min(most, line.inward_room + seconds * rate / 10);
        line.last_fill = now;
      }
      const auto wants_read = [&](const std::string& pending, double room) {
        return !held && pending.size() < kMostPending && (rate <= 0 || room >= 1);
      };
      if (line.master >= 0) {
        // A silent line: the host's bytes go out, nothing comes back.
        watch.push_back(
            {line.master,
             static_cast<short>((wants_read(line.outward, line.outward_room) ? POLLIN : 0) |
                                (!held && !line.inward.empty() && !line.silent ? POLLOUT : 0)),
             0});
      }
      if (line.to_caller >= 0 && !held && !line.outward.empty() && !line.silent) {
        watch.push_back({line.to_caller, POLLOUT, 0});
      }
      if (line.caller_open && !line.silent && wants_read(line.inward, line.inward_room)) {
        watch.push_back({line.from_caller, POLLIN, 0});
      }
    }
    if (all_done) {
      break;
    }
    // The 10 ms timeout keeps delays, refills and process checks moving when no descriptor is
    // ready or none is being watched.
    poll(watch.data(), watch.size(), 10);
    const auto now = Clock::now();
    for (Line& line : lines) {
      if (line.done) {
        continue;
      }
      const auto revents = [&](int fd) {
        short events = 0;
        for (const pollfd& p : watch) {
          if (p.fd == fd && fd >= 0) {
            events = static_cast<short>(events | p.revents);
          }
        }
        return events;
      };
      if (line.master >= 0) {
        const short master_events = revents(line.master);
        if ((master_events & (POLLIN | POLLHUP | POLLERR)) != 0) {
          read_into(line, line.master, line.outward, line.outward_room);
          if (line.silent) {
            line.outward.clear();
          }
        }
        if ((master_events & POLLOUT) != 0) {
          write_from(line.master, line.inward);
        }
      }
      if ((revents(line.to_caller) & POLLOUT) != 0) {
        write_from(line.to_caller, line.outward);
      }
      // A pipe whose writer has gone may report POLLHUP without POLLIN, so it must lead to a read
      // too: that read finds the end and takes the pipe out of the watch.
      if (line.caller_open && (revents(line.from_caller) & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (!read_into(line, line.from_caller, line.inward, line.inward_room)) {
          line.caller_open = false;
        }
      }
      if (!line.caller_status) {
        line.caller_status = ended(line.caller);
      }
      if (!line.host_status && (line.host_status = ended(line.host))) {
        line.host_end = now;
        // Clears any wait left by act, so that watch_leftovers makes its first check in this same
        // pass.
        line.next_scan = now;
      }
      act(line, now);
      if (line.host_end) {
        watch_leftovers(line, now);
      } else if (now - line.started > kSessionLimit) {
        line.end.leftovers = true;
        line.end.leftover_names.push_back(program_name(*line.session));
        // Kills the group but does not finish the line. A later pass reaps the host, and
        // watch_leftovers then closes the session.
        kill(-line.host, SIGKILL);
      }
    }
    if (now - wave_start > kSessionLimit * 2) {
      throw std::runtime_error("a wave outlived every bound");
    }
  }
  std::vector<LineEndState> ends;
  for (Line& line : lines) {
    for (const int fd : {line.master, line.terminal, line.to_caller, line.from_caller}) {
      if (fd >= 0) {
        close(fd);
      }
    }
    // Set by now, because done is set only in watch_leftovers, which runs only after the host's
    // status has arrived.
    line.end.host_status = *line.host_status;
    line.end.caller_status = line.caller_status.value_or(-1);
    line.end.kill_landed = line.kill_landed;
    ends.push_back(line.end);
  }
  return ends;
}

}  // namespace soak
