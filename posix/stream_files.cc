#include "posix/stream_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace posix {

OpenedStream open_stream(const std::string& name, StreamMode mode) {
  // O_NOCTTY: a terminal named as a redirection target must not become the
  // controlling terminal.
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (mode) {
    case StreamMode::kRead:
      flags |= O_RDONLY;
      break;
    case StreamMode::kCreate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case StreamMode::kAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
    case StreamMode::kNew:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
  }
  int handle;
  do {
    handle = open(name.c_str(), flags, 0666);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) {
    return {kInheritStream, errno};
  }
  return {handle, 0};
}

StreamResult read_stream(StreamHandle handle, std::span<char> buffer) {
  for (;;) {
    ssize_t got = read(handle, buffer.data(), buffer.size());
    if (got >= 0) {
      return {static_cast<std::size_t>(got), 0};
    }
    if (errno != EINTR) {
      return {0, errno};
    }
  }
}

StreamResult write_stream(StreamHandle handle, std::string_view bytes) {
  // While SIGPIPE is ignored a write to a closed pipe fails with EPIPE. It
  // stays ignored from the first write on, rather than being set and put back
  // around each write: start_child gives every child the default again.
  static const bool broken_pipes_ignored = [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGPIPE, &ignore, nullptr) == 0;
  }();
  static_cast<void>(broken_pipes_ignored);
  StreamResult result;
  while (result.value < bytes.size()) {
    ssize_t put = write(handle, bytes.data() + result.value, bytes.size() - result.value);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      result.system_error = errno;
      break;
    }
    result.value += static_cast<std::size_t>(put);
  }
  return result;
}

namespace {

// The bytes left to read when the input is the output's own file, which
// grows with every write; none when they are different files.
std::optional<std::size_t> bytes_before_own_output(StreamHandle from, StreamHandle to) {
  struct stat input {};
  struct stat output {};
  if (fstat(from, &input) != 0 || fstat(to, &output) != 0 || !S_ISREG(input.st_mode) ||
      input.st_dev != output.st_dev || input.st_ino != output.st_ino) {
    return std::nullopt;
  }
  const off_t position = std::max<off_t>(lseek(from, 0, SEEK_CUR), 0);
  return static_cast<std::size_t>(std::max<off_t>(input.st_size - position, 0));
}

}  // namespace

StreamResult copy_stream(StreamHandle from, StreamHandle to, std::optional<char> stop_byte) {
  // As large as cat's: a copy of many megabytes takes few calls.
  char buffer[128 * 1024];
  StreamResult result;
  std::optional<std::size_t> left = bytes_before_own_output(from, to);
  for (;;) {
    if (left && *left == 0) {
      return result;
    }
    const std::span<char> wanted(buffer, left ? std::min(*left, sizeof buffer) : sizeof buffer);
    StreamResult got = read_stream(from, wanted);
    if (left) {
      *left -= got.value;
    }
    if (got.system_error != 0 || got.value == 0) {
      result.system_error = got.system_error;
      return result;
    }
    std::string_view chunk(buffer, got.value);
    bool stopped = false;
    if (stop_byte) {
      std::size_t stop = chunk.find(*stop_byte);
      if (stop != std::string_view::npos) {
        chunk = chunk.substr(0, stop);
        stopped = true;
      }
    }
    StreamResult put = write_stream(to, chunk);
    result.value += put.value;
    if (put.system_error != 0 || stopped) {
      result.system_error = put.system_error;
      return result;
    }
  }
}

bool is_terminal(StreamHandle handle) {
  return isatty(handle) == 1;
}

namespace {

// A device by its number, a file by its device and inode.
using FileIdentity = std::pair<unsigned long long, unsigned long long>;

// A terminal tells the number of the device it really is: the controlling
// terminal opened as /dev/tty says which one it is.
std::optional<FileIdentity> identity_of(int handle) {
  struct stat status {};
  if (fstat(handle, &status) != 0) {
    return std::nullopt;
  }
  if (!S_ISCHR(status.st_mode)) {
    return FileIdentity{status.st_dev, status.st_ino};
  }
#ifdef TIOCGDEV
  unsigned int device = 0;
  if (ioctl(handle, TIOCGDEV, &device) == 0) {
    return FileIdentity{0, device};
  }
#endif
  return FileIdentity{0, status.st_rdev};
}

}  // namespace

bool names_same_file(const std::string& name, StreamHandle handle) {
  const std::optional<FileIdentity> of_handle = identity_of(handle);
  struct stat named {};
  struct stat controlling {};
  if (!of_handle || stat(name.c_str(), &named) != 0) {
    return false;
  }
  if (!S_ISCHR(named.st_mode)) {
    return FileIdentity{named.st_dev, named.st_ino} == *of_handle;
  }
  if (stat("/dev/tty", &controlling) != 0 || named.st_rdev != controlling.st_rdev) {
    // A serial port is not opened to be asked: closing it could drop the
    // modem's lines.
    return FileIdentity{0, named.st_rdev} == *of_handle;
  }
  // The controlling terminal stays open in the session: asking it is safe.
  const int terminal = open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (terminal < 0) {
    return false;
  }
  const std::optional<FileIdentity> of_name = identity_of(terminal);
  close(terminal);
  return of_name == of_handle;
}

Result<std::string> read_file_bytes(const std::string& name) {
  const OpenedStream opened = open_stream(name, StreamMode::kRead);
  if (opened.system_error != 0) {
    return {{}, opened.system_error};
  }
  std::string bytes;
  char buffer[16384];
  StreamResult got;
  while ((got = read_stream(opened.value, buffer)).value > 0) {
    bytes.append(buffer, got.value);
  }
  close_stream(opened.value);
  if (got.system_error != 0) {
    return {{}, got.system_error};
  }
  return {bytes, 0};
}

int append_to_file(const std::string& name, std::string_view bytes) {
  const OpenedStream opened = open_stream(name, StreamMode::kAppend);
  if (opened.system_error != 0) {
    return opened.system_error;
  }
  const StreamResult put = write_stream(opened.value, bytes);
  close_stream(opened.value);
  return put.system_error;
}

}  // namespace posix
