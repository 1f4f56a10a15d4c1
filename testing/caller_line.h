// For the relay's tests: the caller's end of a port, played by a thread of
// the test while the relay runs, and a bound that fails a test by its name
// when the relay never returns.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "posix/serial_port.h"

namespace platform {

// What the port is: the terminal end of a pseudo-terminal (opened as dsz
// opens a port; the caller holds the other end), one end of a socket pair
// (a port that is no terminal), or an empty file standing for the port
// (what is written there is what the caller gets).
enum class LineKind { kTerminal, kSocket, kFile };

enum class Reading {
  kAll,     // as fast as it comes
  kSlowly,  // a kilobyte every few milliseconds: the relay's holding fills
  kNever,   // the caller stops reading
};

struct CallerScript {
  std::string typed{};  // before the program starts
  Reading reading = Reading::kAll;
  // One key each pause, this many keys in all, while the program runs.
  int keys = 0;
  std::chrono::milliseconds key_pause{0};
  std::string hang_up_on{};  // hangs up once this has arrived
  bool hung_up = false;      // has hung up before the program starts
};

class CallerLine {
 public:
  explicit CallerLine(LineKind kind) {
    if (kind == LineKind::kFile) {
      char name[] = "/tmp/caller-line-XXXXXX";
      port_.handle = mkostemp(name, O_CLOEXEC);
      if (port_.handle < 0) {
        throw std::runtime_error("no file for the port");
      }
      unlink(name);
      file_ = true;
      return;
    }
    if (kind == LineKind::kSocket) {
      int ends[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::runtime_error("no socket pair");
      }
      // Small buffers, so that a caller that reads slowly holds the relay.
      const int size = 4096;
      for (const int end : ends) {
        setsockopt(end, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(end, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
      }
      port_.handle = ends[0];
      caller_ = ends[1];
      socket_ = true;
      return;
    }
    caller_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (caller_ < 0 || grantpt(caller_) != 0 || unlockpt(caller_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    posix::PortOpening opening = posix::open_serial_port(ptsname(caller_), {});
    if (opening.port.handle == posix::kInheritStream) {
      throw std::runtime_error("cannot open the pseudo-terminal as a port");
    }
    port_ = opening.port;
  }
  ~CallerLine() {
    finish();
    if (caller_ >= 0) {
      close(caller_);
    }
  }
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  const posix::SerialPort& port() const { return port_; }

  // Types what comes first and starts the caller's thread.
  void start(const CallerScript& script) {
    script_ = script;
    if (file_) {
      return;  // nothing to play: the file is read at the end
    }
    put(script.typed);
    if (script.hung_up) {
      hang_up();
    }
    caller_thread_ = std::thread([this] { play(); });
  }

  // Once the relay has returned: closes the port and returns what the
  // caller read.
  std::string finish() {
    if (file_ && port_.handle != posix::kInheritStream) {
      char buffer[4096];
      ssize_t got = 0;
      for (off_t at = 0; (got = pread(port_.handle, buffer, sizeof buffer, at)) > 0; at += got) {
        received_.append(buffer, static_cast<std::size_t>(got));
      }
    }
    if (port_.handle != posix::kInheritStream) {
      if (socket_ || file_) {
        close(port_.handle);
        port_.handle = posix::kInheritStream;
      } else {
        posix::close_serial_port(port_);
      }
    }
    done_.store(true);
    if (caller_thread_.joinable()) {
      caller_thread_.join();
    }
    return received_;
  }

 private:
  void put(const std::string& bytes) {
    if (!bytes.empty() &&
        write(caller_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("the caller cannot type");
    }
  }

  void hang_up() {
    if (socket_) {
      shutdown(caller_, SHUT_RDWR);
    } else {
      close(caller_);
      caller_ = -1;
    }
    hung_up_ = true;
  }

  void play() {
    using Clock = std::chrono::steady_clock;
    int keys_left = script_.keys;
    auto next_key = Clock::now() + script_.key_pause;
    while (!hung_up_) {
      const bool reading = script_.reading != Reading::kNever;
      const auto now = Clock::now();
      if (keys_left > 0 && now >= next_key) {
        put("k");
        --keys_left;
        next_key = now + script_.key_pause;
      }
      if (!reading && done_.load()) {
        return;
      }
      const auto wait =
          keys_left > 0
              ? std::chrono::duration_cast<std::chrono::milliseconds>(next_key - Clock::now())
              : std::chrono::milliseconds{50};
      pollfd watch{caller_, static_cast<short>(reading ? POLLIN : 0), 0};
      if (poll(&watch, 1, static_cast<int>(std::max<long long>(wait.count(), 0))) <= 0) {
        continue;
      }
      char buffer[1024];
      const ssize_t got = read(caller_, buffer, sizeof buffer);
      if (got <= 0) {
        return;  // the port was closed: the end of the line
      }
      received_.append(buffer, static_cast<std::size_t>(got));
      if (!script_.hang_up_on.empty() && received_.find(script_.hang_up_on) != std::string::npos) {
        hang_up();
      }
      if (script_.reading == Reading::kSlowly) {
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
      }
    }
  }

  posix::SerialPort port_;
  int caller_ = -1;
  bool socket_ = false;
  bool file_ = false;
  CallerScript script_;
  std::thread caller_thread_;
  std::atomic<bool> done_{false};
  bool hung_up_ = false;
  std::string received_;
};

// Ends the test program, naming the test and what hung, when it is not
// dismissed within the bound: a relay or a wait that never returns fails by
// its name, not by ctest's timeout.
class HangBound {
 public:
  HangBound(std::chrono::milliseconds bound, const char* what)
      : watcher_([this, bound, what] {
          std::unique_lock lock(mutex_);
          if (!dismissed_.wait_for(lock, bound, [this] { return dismissed_flag_; })) {
            const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
            std::fprintf(stderr, "%s.%s: %s hung\n", test->test_suite_name(), test->name(), what);
            std::_Exit(1);
          }
        }) {}
  ~HangBound() {
    {
      const std::lock_guard lock(mutex_);
      dismissed_flag_ = true;
    }
    dismissed_.notify_one();
    watcher_.join();
  }
  HangBound(const HangBound&) = delete;
  HangBound& operator=(const HangBound&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable dismissed_;
  bool dismissed_flag_ = false;
  std::thread watcher_;
};

}  // namespace platform
