#include "posix/stream_files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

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
  while (result.bytes < bytes.size()) {
    ssize_t put = write(handle, bytes.data() + result.bytes, bytes.size() - result.bytes);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      result.system_error = errno;
      break;
    }
    result.bytes += static_cast<std::size_t>(put);
  }
  return result;
}

StreamResult copy_stream(StreamHandle from, StreamHandle to, std::optional<char> stop_byte) {
  // As large as cat's: a copy of many megabytes takes few calls.
  char buffer[128 * 1024];
  StreamResult result;
  for (;;) {
    StreamResult got = read_stream(from, buffer);
    if (got.system_error != 0 || got.bytes == 0) {
      result.system_error = got.system_error;
      return result;
    }
    std::string_view chunk(buffer, got.bytes);
    bool stopped = false;
    if (stop_byte) {
      std::size_t stop = chunk.find(*stop_byte);
      if (stop != std::string_view::npos) {
        chunk = chunk.substr(0, stop);
        stopped = true;
      }
    }
    StreamResult put = write_stream(to, chunk);
    result.bytes += put.bytes;
    if (put.system_error != 0 || stopped) {
      result.system_error = put.system_error;
      return result;
    }
  }
}

bool is_terminal(StreamHandle handle) {
  return isatty(handle) == 1;
}

Result<std::string> read_file_bytes(const std::string& name) {
  const OpenedStream opened = open_stream(name, StreamMode::kRead);
  if (opened.system_error != 0) {
    return {{}, opened.system_error};
  }
  std::string bytes;
  char buffer[16384];
  StreamResult got;
  while ((got = read_stream(opened.handle, buffer)).bytes > 0) {
    bytes.append(buffer, got.bytes);
  }
  close_stream(opened.handle);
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
  const StreamResult put = write_stream(opened.handle, bytes);
  close_stream(opened.handle);
  return put.system_error;
}

}  // namespace posix
