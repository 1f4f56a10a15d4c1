// For tests: the test programs started as children with bounded waits, a
// pseudo-terminal standing for the console, and environment variables set
// for the length of a test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "posix/child_process.h"

namespace platform {

inline const std::string kProbe = PLATFORM_PROBE;
inline const std::string kRecordArguments = RECORD_ARGUMENTS;

// Far beyond what any child here needs; reached only when something hangs.
inline constexpr std::chrono::milliseconds kChildLimit{60'000};

// A file descriptor closed with the object.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = fd;
  }

 private:
  int fd_;
};

inline int open_or_throw(const std::string& name, int flags) {
  const int fd = open(name.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw std::runtime_error("cannot open " + name);
  }
  return fd;
}

// Sets a variable, or removes it for a null value, and puts back what was
// there before when the test ends.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = getenv(name_.c_str())) {
      old_ = old;
    }
    if (value != nullptr) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Starts the program and waits for it within kChildLimit; a child that
// cannot be started or does not end fails the test.
inline posix::ChildEnd run_child(const posix::ChildRequest& request) {
  const posix::StartedChild child = posix::start_child(request);
  EXPECT_EQ(child.outcome, posix::StartOutcome::kStarted)
      << request.program << ": error " << child.system_error;
  if (child.outcome != posix::StartOutcome::kStarted) {
    return {};
  }
  const posix::ChildEnd end = posix::wait_child(child.process_id, kChildLimit);
  EXPECT_FALSE(end.timed_out) << request.program << " did not end";
  return end;
}

// Runs the probe case with standard input from /dev/null and standard
// output into the file `output`; expects the exit status 0 that every end
// of the programs has.
inline void run_probe_into_file(const std::vector<std::string>& arguments,
                                const std::string& output) {
  const Descriptor input(open_or_throw("/dev/null", O_RDONLY));
  const Descriptor file(open_or_throw(output, O_WRONLY | O_CREAT | O_TRUNC));
  posix::ChildRequest request;
  request.program = kProbe;
  request.arguments = arguments;
  request.standard_input = input.get();
  request.standard_output = file.get();
  const posix::ChildEnd end = run_child(request);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
}

// A pseudo-terminal: the slave is the console the child sees, the test
// reads and types on the master. Output processing is off, so what the
// master reads is byte for byte what the child wrote.
class TerminalPair {
 public:
  TerminalPair() {
    master_.reset(posix_openpt(O_RDWR | O_NOCTTY));
    if (master_.get() < 0 || grantpt(master_.get()) != 0 || unlockpt(master_.get()) != 0 ||
        fcntl(master_.get(), F_SETFD, FD_CLOEXEC) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    const char* name = ptsname(master_.get());
    if (name == nullptr) {
      throw std::runtime_error("no pseudo-terminal name");
    }
    slave_.reset(open_or_throw(name, O_RDWR | O_NOCTTY));
    termios modes;
    if (tcgetattr(slave_.get(), &modes) != 0) {
      throw std::runtime_error("no terminal modes");
    }
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    set_modes(modes);
  }

  int master() const { return master_.get(); }
  int slave() const { return slave_.get(); }

  termios modes() const {
    termios modes{};
    tcgetattr(slave_.get(), &modes);
    return modes;
  }
  void set_modes(const termios& modes) {
    if (tcsetattr(slave_.get(), TCSANOW, &modes) != 0) {
      throw std::runtime_error("cannot set terminal modes");
    }
  }

  void type(const std::string& keys) {
    if (write(master_.get(), keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      throw std::runtime_error("cannot type on the terminal");
    }
  }

  // What has arrived so far, waiting at most `wait` for the first of it.
  std::string read_some(std::chrono::milliseconds wait) {
    pollfd wanted{master_.get(), POLLIN, 0};
    if (poll(&wanted, 1, static_cast<int>(wait.count())) <= 0) {
      return {};
    }
    char buffer[4096];
    const ssize_t got = read(master_.get(), buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  }

  // Once the children have ended: closes the slave and reads everything they
  // wrote, up to the end the master reports when no slave is left open.
  std::string read_rest() {
    slave_.reset();
    std::string rest;
    for (;;) {
      pollfd wanted{master_.get(), POLLIN, 0};
      if (poll(&wanted, 1, static_cast<int>(kChildLimit.count())) <= 0) {
        ADD_FAILURE() << "the terminal did not report its end";
        return rest;
      }
      char buffer[4096];
      const ssize_t got = read(master_.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return rest;
      }
      rest.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  Descriptor master_;
  Descriptor slave_;
};

}  // namespace platform
