// dsz's own Ymodem receiver on a port: a Ymodem-G sender played by a
// thread of the test over a socket pair, and ports that hang up, fail or
// lose their carrier; what it reports, writes, says and puts on the line.
#include "dsz/ymodem_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dsz/path_field.h"
#include "dsz/work_log.h"
#include "dsz/ymodem_receive.h"
#include "testing/caller_line.h"
#include "testing/test_support.h"
#include "testing/ymodem_blocks.h"

namespace dsz {
namespace {

using std::chrono::milliseconds;

constexpr char kEot = '\x04';
constexpr char kAck = '\x06';
constexpr char kAsk = 'G';

const posix::RelayLimits kRoomy{milliseconds{60'000}, milliseconds{60'000}};

// Block 0, padded with NUL as senders pad it.
std::string header_block(std::string data) {
  data.resize(128, '\0');
  return platform::ymodem_block(0, data, 128);
}

// The caller's end of a socket pair standing for the port, played by a
// thread of the test: a Ymodem-G sender that reads the receiver's answers.
class Caller {
 public:
  Caller() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      throw std::runtime_error("no socket pair");
    }
    port_.handle = ends[0];
    caller_ = ends[1];
  }
  ~Caller() { finish(); }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  const posix::SerialPort& port() const { return port_; }
  void watch_carrier() { port_.carrier_watched = true; }

  void play(const std::function<void(Caller&)>& script) {
    thread_ = std::thread([this, script] { script(*this); });
  }

  // Reads until the byte comes; false when the port was closed first, or
  // nothing came for long.
  bool await(char byte) {
    for (;;) {
      if (heard_.size() > looked_at_) {
        const std::size_t found = heard_.find(byte, looked_at_);
        looked_at_ = found == std::string::npos ? heard_.size() : found + 1;
        if (found != std::string::npos) {
          return true;
        }
      }
      pollfd watch{caller_, POLLIN, 0};
      char buffer[256];
      if (poll(&watch, 1, 20'000) != 1) {
        return false;
      }
      const ssize_t got = read(caller_, buffer, sizeof buffer);
      if (got <= 0) {
        return false;
      }
      heard_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // False once the receiver has closed the port.
  bool send(const std::string& bytes) {
    return ::send(caller_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }

  // Closes the port, and tells all the receiver wrote on it.
  std::string finish() {
    if (port_.handle != posix::kInheritStream) {
      close(port_.handle);
      port_.handle = posix::kInheritStream;
    }
    if (thread_.joinable()) {
      thread_.join();
    }
    if (caller_ >= 0) {
      char buffer[256];
      ssize_t got = 0;
      while ((got = read(caller_, buffer, sizeof buffer)) > 0) {
        heard_.append(buffer, static_cast<std::size_t>(got));
      }
      close(caller_);
      caller_ = -1;
    }
    return heard_;
  }

 private:
  posix::SerialPort port_;
  int caller_ = -1;
  std::thread thread_;
  std::string heard_;
  std::size_t looked_at_ = 0;
};

struct Sent {
  std::string name;
  std::string bytes;
  long long announced = -1;  // the length the header gives; the true one when negative
  milliseconds gap{0};       // between its blocks
};

// One file as a Ymodem-G sender sends it: its header, answered; then its
// blocks and its end, of which only the end is answered.
bool send_file(Caller& caller, const Sent& file) {
  const long long length =
      file.announced >= 0 ? file.announced : static_cast<long long>(file.bytes.size());
  if (!caller.await(kAsk) ||
      !caller.send(header_block(file.name + '\0' + std::to_string(length))) ||
      !caller.await(kAck) || !caller.await(kAsk)) {
    return false;
  }
  for (std::size_t at = 0, number = 1; at < file.bytes.size(); at += 1024, ++number) {
    if (!caller.send(platform::ymodem_block(static_cast<unsigned>(number),
                                            file.bytes.substr(at, 1024), 1024))) {
      return false;
    }
    std::this_thread::sleep_for(file.gap);
  }
  return caller.send(std::string(1, kEot)) && caller.await(kAck);
}

void send_batch(Caller& caller, const std::vector<Sent>& files, bool ends) {
  for (const Sent& file : files) {
    if (!send_file(caller, file)) {
      return;
    }
  }
  if (ends && caller.await(kAsk)) {
    caller.send(header_block(""));
    caller.await(kAck);
  }
}

std::string bytes_of(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t at = 0; at < length; ++at) {
    bytes[at] = static_cast<char>(at * 7 % 251);
  }
  return bytes;
}

std::size_t open_descriptors() {
  const std::filesystem::directory_iterator entries("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

struct Received {
  LrzszRun run;
  std::vector<std::string> said;
  std::string heard;  // what the caller got
  std::size_t descriptors_left = 0;
};

Received receive(Caller& caller, const std::vector<Sent>& files, bool ends,
                 const posix::RelayLimits& limits, const std::string& staging) {
  caller.play([files, ends](Caller& playing) { send_batch(playing, files, ends); });
  Received received;
  const std::size_t descriptors = open_descriptors();
  {
    const platform::HangBound bound(milliseconds{60'000}, "the Ymodem receiver");
    received.run =
        receive_ymodem({caller.port(), limits}, staging, true,
                       [&](const std::string& message) { received.said.push_back(message); });
  }
  received.descriptors_left = open_descriptors() - descriptors;
  received.heard = caller.finish();
  return received;
}

struct Reported {
  std::string name;
  bool closed;
  long long bytes;
  long long total;
  long block_size;
};

struct BatchCase {
  std::string name;
  std::vector<Sent> files;
  bool ends;  // the sender ends the batch; else it falls silent
  posix::RelayLimits limits;
  posix::RelayStop stop;
  std::vector<Reported> reported;
};

void PrintTo(const BatchCase& c, std::ostream* out) {
  *out << c.name;
}

class YmodemPortBatchTest : public ::testing::TestWithParam<BatchCase> {};

// The run is told as lrzsz's would be: each file as it lies in the staging
// directory, whole or not, and how the batch ended.
TEST_P(YmodemPortBatchTest, ReportsEachFileAndTheEndAsLrzszWould) {
  const BatchCase& c = GetParam();
  const platform::TestDirectory staging;
  Caller caller;
  const Received received = receive(caller, c.files, c.ends, c.limits, staging.path().string());
  const LrzszRun& run = received.run;
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.stop, c.stop);
  const bool ended = c.stop == posix::RelayStop::kNone;
  EXPECT_EQ(run.end.exited, ended);
  EXPECT_EQ(run.end.status, ended ? 0 : 1);
  EXPECT_EQ(run.report.transfer_complete, ended);
  ASSERT_EQ(run.report.files.size(), c.reported.size());
  for (std::size_t index = 0; index < c.reported.size(); ++index) {
    const FileReport& file = run.report.files[index];
    const Reported& expected = c.reported[index];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(file.name, expected.name);
    EXPECT_EQ(file.closed, expected.closed);
    if (expected.bytes >= 0) {
      EXPECT_EQ(file.bytes, expected.bytes);
    } else {
      EXPECT_LT(file.bytes, file.total);
    }
    EXPECT_EQ(file.total, expected.total);
    EXPECT_EQ(file.block_size, expected.block_size);
    EXPECT_EQ(file.retries, 0);
    EXPECT_EQ(file.cps > 0, file.bytes > 0) << file.cps;
    // What came past the announced length is not kept; padding short of it is.
    std::string sent = c.files[index].bytes;
    sent.resize(static_cast<std::size_t>(std::max(file.bytes, 0LL)), '\x1a');
    const std::string kept = platform::read_whole_file(staging.path() / file.name);
    EXPECT_TRUE(kept == sent) << kept.size() << " bytes kept";
  }
  // Each file is closed when it ends.
  EXPECT_EQ(received.descriptors_left, 0u);
}

const std::string kFile = bytes_of(3000);

INSTANTIATE_TEST_SUITE_P(
    YmodemPort, YmodemPortBatchTest,
    ::testing::Values(
        BatchCase{"AWholeBatch",
                  {{"a.txt", kFile}, {"empty", ""}, {"dir/b.txt", kFile.substr(0, 1025)}},
                  true,
                  kRoomy,
                  posix::RelayStop::kNone,
                  {{"a.txt", true, 3000, 3000, 1024},
                   {"empty", true, 0, 0, 0},
                   {"b.txt", true, 1025, 1025, 1024}}},
        BatchCase{"AFileShorterThanItsHeader",
                  {{"short.txt", kFile, 5000}},
                  true,
                  kRoomy,
                  posix::RelayStop::kNone,
                  {{"short.txt", false, 3072, 5000, 1024}}},
        // The last file is whole, but the batch never ended.
        BatchCase{"ASenderSilentAfterAWholeFile",
                  {{"a.txt", kFile}},
                  false,
                  {milliseconds{60'000}, milliseconds{1'000}},
                  posix::RelayStop::kIdle,
                  {{"a.txt", true, 3000, 3000, 1024}}},
        // A sender that keeps sending is never idle, however long it takes.
        BatchCase{"ASlowSenderOutlastsTheIdleLimit",
                  {{"slow.bin", bytes_of(30 * 1024), -1, milliseconds{100}}},
                  true,
                  {milliseconds{60'000}, milliseconds{1'500}},
                  posix::RelayStop::kNone,
                  {{"slow.bin", true, 30 * 1024, 30 * 1024, 1024}}},
        BatchCase{"ASlowSenderMeetsTheOverallLimit",
                  {{"slow.bin", bytes_of(100 * 1024), -1, milliseconds{100}}},
                  true,
                  {milliseconds{1'000}, milliseconds{60'000}},
                  posix::RelayStop::kOverall,
                  {{"slow.bin", false, -1, 100 * 1024, 1024}}}),
    [](const auto& test) { return test.param.name; });

// How the port is made for a case: a socket pair whose caller sends a
// file, or another port of the case's own.
enum class Port {
  kSender,
  kHungUp,      // a pseudo-terminal whose caller hung up before the start
  kUnreadable,  // a port that takes bytes, but fails when read
  // A socket pair marked as a modem port's: it has no carrier to show, as
  // one whose carrier dropped. The caller says nothing.
  kCarrierDropped,
};

struct EndCase {
  std::string name;
  Port port;
  posix::RelayLimits limits;
  posix::RelayStop stop;
  std::string heard;   // what the caller got, when it is a sender
  std::string said{};  // part of the last message; none when empty
  // Names already taken in the staging directory (-1: there is none).
  int taken = 0;
};

void PrintTo(const EndCase& c, std::ostream* out) {
  *out << c.name;
}

// Asked for its header, the sender is refused it: the cancel, and backspaces
// that take it off a terminal's screen.
const std::string kAskThenCancel = kAsk + std::string(10, '\x18') + std::string(10, '\b');

class YmodemPortEndTest : public ::testing::TestWithParam<EndCase> {};

// The batch ends before the first file arrives.
TEST_P(YmodemPortEndTest, EndsBeforeTheFirstFile) {
  const EndCase& c = GetParam();
  const platform::TestDirectory directory;
  const std::string staging = c.taken < 0 ? directory.name("missing") : directory.path().string();
  for (int attempt = 0; attempt < c.taken; ++attempt) {
    platform::write_whole_file(directory.path() / fitting_name("a.txt", kLongestName, attempt), "");
  }
  Received received;
  if (c.port == Port::kSender || c.port == Port::kCarrierDropped) {
    Caller caller;
    if (c.port == Port::kCarrierDropped) {
      caller.watch_carrier();
      received = receive(caller, {}, false, c.limits, staging);
    } else {
      received = receive(caller, {{"a.txt", kFile}}, true, c.limits, staging);
    }
  } else {
    std::optional<platform::CallerLine> line;
    posix::SerialPort port;
    if (c.port == Port::kHungUp) {
      line.emplace(platform::LineKind::kTerminal);
      line->start({.hung_up = true});
      port = line->port();
    } else {
      port.handle =
          open(directory.name("unreadable").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    }
    const platform::HangBound bound(milliseconds{60'000}, "the Ymodem receiver");
    received.run = receive_ymodem({port, c.limits}, staging, true, [&](const std::string& message) {
      received.said.push_back(message);
    });
    if (c.port == Port::kUnreadable) {
      close(port.handle);
    }
  }
  EXPECT_EQ(received.run.stop, c.stop);
  EXPECT_EQ(received.run.end.exited, c.stop == posix::RelayStop::kNone);
  EXPECT_EQ(received.run.end.status, 1);
  if (c.port == Port::kSender || c.port == Port::kCarrierDropped) {
    EXPECT_EQ(received.heard, c.heard);
  }
  if (c.said.empty()) {
    EXPECT_TRUE(received.said.empty()) << received.said.front();
  } else {
    ASSERT_FALSE(received.said.empty());
    EXPECT_NE(received.said.back().find(c.said), std::string::npos) << received.said.back();
    ASSERT_EQ(received.run.report.files.size(), 1u);
    EXPECT_EQ(received.run.report.files[0].name, "a.txt");
    EXPECT_FALSE(received.run.report.files[0].closed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    YmodemPort, YmodemPortEndTest,
    ::testing::Values(
        EndCase{"TheCallerHungUpBeforeTheStart", Port::kHungUp, kRoomy, posix::RelayStop::kLineLost,
                ""},
        EndCase{"APortThatFailsWhenRead",
                Port::kUnreadable,
                {milliseconds{60'000}, milliseconds{1'000}},
                posix::RelayStop::kLineLost,
                ""},
        EndCase{"TheCarrierDropped",
                Port::kCarrierDropped,
                {milliseconds{60'000}, milliseconds{2'000}},
                posix::RelayStop::kLineLost,
                std::string(1, kAsk)},
        // Nothing goes on the line once the limit has run out.
        EndCase{"ALimitRunOutBeforeTheFirstAsk",
                Port::kSender,
                {milliseconds{0}, milliseconds{60'000}},
                posix::RelayStop::kOverall,
                ""},
        EndCase{"NoStagingDirectory", Port::kSender, kRoomy, posix::RelayStop::kNone,
                kAskThenCancel,
                "cannot keep \"a.txt\": No such file or directory; the batch is cancelled", -1},
        EndCase{"EveryNameTaken", Port::kSender, kRoomy, posix::RelayStop::kNone, kAskThenCancel,
                "cannot keep \"a.txt\": no free name; the batch is cancelled", 1000}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace dsz
