/*
 * Runs one Ymodem batch over a serial port and tells its outcome in the form used for an lrzsz
 * run. receive_ymodem builds a PortLink and hands it to receive_ymodem_batch, which calls back
 * into it to read, write and store files. Each read and write first checks the stop signal and the
 * time limits, so a stop reaches the protocol code as a return value. What the batch returns is
 * then translated into an LrzszRun.
 */
#include "dsz/ymodem_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "dsz/path_field.h"
#include "dsz/path_names.h"
#include "dsz/upload_names.h"
#include "dsz/work_log.h"
#include "dsz/ymodem_receive.h"
#include "posix/child_process.h"
#include "posix/stream_files.h"

namespace dsz {
namespace {

using std::chrono::milliseconds;

// Limits, the carrier and stop signals are looked at this often.
constexpr milliseconds kTick{100};
constexpr std::size_t kReadSize = 65536;
// Counts the plain name too: attempt 0 is the name itself, 1 to 999 are the numbered ones.
constexpr int kAttempts = 1000;

// The name a file is kept under in the staging directory: the last part of
// the header's name, whole where the file system takes it. Placing it makes
// it safe (received_files.h).
std::string staged_name(const std::string& name) {
  const std::string last = last_component(name);
  // "." and ".." name directories and an empty name names nothing, so none could be created as a
  // file; they become "_", "_." and "_".
  if (last.empty() || last == "." || last == "..") {
    return safe_upload_name(last);
  }
  return last.size() > kLongestName ? fitting_name(last, kLongestName, 0) : last;
}

// Keeps references to the line, the staging path and the message function, so all three must
// outlive it. Both limits start to run at construction, before the first byte is asked for.
class PortLink : public YmodemLink {
 public:
  PortLink(const LrzszLine& line, const std::string& staging,
           const std::function<void(const std::string&)>& say)
      : line_(line),
        staging_(staging),
        say_(say),
        end_(YmodemClock::now() + line.limits.overall),
        last_byte_(YmodemClock::now()) {}

  ~PortLink() override { end_file(); }
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;

  // Gives bytes, or a stop, or neither when the wait runs out. The stop is checked before the
  // wait, so a limit that ends at the same moment is still reported.
  LineRead read(milliseconds wait) override {
    const auto until = YmodemClock::now() + wait;
    for (;;) {
      const auto now = YmodemClock::now();
      if (const posix::RelayStop stop = stop_at(now); stop != posix::RelayStop::kNone) {
        return {{}, stop};
      }
      if (now >= until) {
        return {};
      }
      // The cast drops fractions of a millisecond; the one added below keeps the last wait from
      // becoming zero and the loop from spinning. With 250 ms left, the waits are about 100, 100
      // and 51 ms.
      const auto left = std::chrono::duration_cast<milliseconds>(until - now);
      const posix::PortTransfer got =
          posix::read_port(line_.port, buffer_, std::min(left + milliseconds{1}, kTick));
      if (got.failed) {
        return {{}, posix::RelayStop::kLineLost};
      }
      if (got.count > 0) {
        last_byte_ = YmodemClock::now();
        return {std::string(buffer_.data(), got.count), posix::RelayStop::kNone};
      }
      // Asked only after a read that brought nothing, so bytes that came in before the line
      // dropped are handed on first.
      if (posix::serial_line_lost(line_.port)) {
        return {{}, posix::RelayStop::kLineLost};
      }
    }
  }

  posix::RelayStop write(std::string_view bytes) override {
    // Checked before anything is sent: once a limit has run out, not even a first request goes on
    // the line.
    if (const posix::RelayStop stop = stop_at(YmodemClock::now());
        stop != posix::RelayStop::kNone) {
      return stop;
    }
    const posix::PortTransfer put = posix::write_port(line_.port, bytes, line_.limits.idle);
    if (put.failed) {
      return posix::RelayStop::kLineLost;
    }
    // A caller that takes nothing for the idle limit has gone.
    return put.count < bytes.size() ? posix::RelayStop::kIdle : posix::RelayStop::kNone;
  }

  YmodemClock::time_point now() override { return YmodemClock::now(); }

  Started start_file(const std::string& name) override {
    const std::string wanted = staged_name(name);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      // Two files of one name in a batch are kept apart as the receive
      // directory keeps them.
      const std::string kept = attempt == 0 ? wanted : fitting_name(wanted, kLongestName, attempt);
      // Opening the file is itself the test for a free name, so there is no gap between looking
      // and creating. EEXIST moves on to the next number; another error, such as a missing
      // directory, would meet every name alike and ends the search.
      const posix::OpenedStream opened =
          posix::open_stream(joined_path(staging_, kept), posix::StreamMode::kNew);
      if (opened.system_error == 0) {
        file_ = opened.value;
        return {kept, {}};
      }
      if (opened.system_error != EEXIST) {
        return {{}, std::strerror(opened.system_error)};
      }
    }
    return {{}, "no free name"};
  }

  // An empty string means all was written; otherwise it is the system's error text.
  std::string write_file(std::string_view bytes) override {
    const posix::StreamResult written = posix::write_stream(file_, bytes);
    return written.system_error == 0 ? std::string() : std::strerror(written.system_error);
  }

  void end_file() override {
    posix::close_stream(file_);
    // Marks that no file is open, so that the destructor, which runs after receive_ymodem has
    // already called this, does not close the same handle twice.
    file_ = posix::kInheritStream;
  }

  void say(const std::string& message) override { say_(message); }

 private:
  // The idle limit counts from the sender's last byte: a receiver that
  // asks and asks keeps no dead line open.
  posix::RelayStop stop_at(YmodemClock::time_point now) const {
    // The order decides what is reported when several apply: a signal goes before the overall
    // limit, and that before the idle one.
    if (posix::stop_signal() != 0) {
      return posix::RelayStop::kSignal;
    }
    if (now >= end_) {
      return posix::RelayStop::kOverall;
    }
    if (now - last_byte_ >= line_.limits.idle) {
      return posix::RelayStop::kIdle;
    }
    return posix::RelayStop::kNone;
  }

  const LrzszLine& line_;
  const std::string& staging_;
  const std::function<void(const std::string&)>& say_;
  const YmodemClock::time_point end_;
  YmodemClock::time_point last_byte_;
  posix::StreamHandle file_ = posix::kInheritStream;
  std::vector<char> buffer_ = std::vector<char>(kReadSize);
};

}  // namespace

LrzszRun receive_ymodem(const LrzszLine& line, const std::string& staging, bool streaming,
                        const std::function<void(const std::string&)>& say) {
  PortLink link(line, staging, say);
  const YmodemBatch batch = receive_ymodem_batch(link, streaming);
  // A batch that stops in the middle of a file may leave it open; it is closed before the report
  // is handed back.
  link.end_file();
  LrzszRun run;
  run.started = true;
  run.stop = batch.stop;
  // A stop counts as not having exited. A batch that was cancelled without a stop did exit, but
  // with status 1.
  run.end.exited = batch.stop == posix::RelayStop::kNone;
  run.end.status = batch.ended_well ? 0 : 1;
  if (batch.stop == posix::RelayStop::kNone) {
    // The last answer reaches the caller before the port is let go.
    posix::finish_sending(line.port, line.limits.idle);
  }
  for (const YmodemFile& file : batch.files) {
    FileReport report;
    // A file that could not be created has no name in staging, so it is reported under the
    // sender's.
    report.name = file.kept_as.empty() ? file.name : file.kept_as;
    report.closed = file.whole;
    report.bytes = file.bytes;
    // A file cut short shows the length its header announced: 3072 bytes received of 5000 give
    // bytes 3072 and total 5000.
    report.total = file.whole ? file.bytes : file.length;
    report.cps = file.cps;
    report.retries = file.retries;
    report.block_size = file.block_size;
    run.report.files.push_back(report);
  }
  run.report.transfer_complete = batch.ended_well;
  return run;
}

}  // namespace dsz
