#include "dsz/ymodem_receive.h"

#include <algorithm>
#include <array>
#include <optional>

#include "dsz/upload_names.h"

namespace dsz {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kSoh = 0x01;  // a 128-byte block follows
constexpr char kStx = 0x02;  // a 1024-byte block follows
constexpr char kEot = 0x04;
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;
constexpr char kCan = 0x18;
constexpr char kAskAnswered = 'C';
constexpr char kAskStreaming = 'G';
// Two cancels in a row end a session; ten outlast a sender that takes
// each for a bad answer to its end of file and tries again, up to ten
// times. The backspaces take them off a terminal's screen.
constexpr std::string_view kCancel = "\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b\b\b";

constexpr std::size_t kShortBlock = 128;
constexpr std::size_t kLongBlock = 1024;

// The ask is repeated this often until a header comes; a sender that has
// not answered G after this many asks gets C.
constexpr seconds kAskEvery{3};
constexpr int kStreamingAsks = 3;
// The bytes of a block follow each other; a gap this long ends it.
constexpr seconds kWithinBlock{5};
// Answered blocks: the next one is asked for again after this long.
constexpr seconds kNextBlock{10};
// A second CAN must follow the first this soon.
constexpr seconds kCancelGap{1};
// After a bad block the line is let fall silent this long, so that the ask
// for it again is not lost among the rest of it.
constexpr seconds kSettle{1};
// This many errors in a row end the batch.
constexpr int kMostErrors = 10;

// A caller's name in quotes, as the messages show it. Built by appending:
// in an optimised build GCC 12 wrongly warns (-Wrestrict) at "\"" + a
// temporary std::string.
std::string quoted(const std::string& name) {
  std::string text(1, '"');
  text += console_form(name);
  text += '"';
  return text;
}

constexpr std::array<std::uint16_t, 256> crc_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned crc = byte << 8;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    table[byte] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = crc_table();

enum class FrameKind { kBlock, kEndOfFile, kCancelled, kSilent, kNoise, kBad, kStopped };

struct Frame {
  FrameKind kind = FrameKind::kSilent;
  unsigned number = 0;
  std::string data;
};

struct Header {
  std::string name;
  long long length = -1;
  bool cut = false;  // no NUL: the sender cut the name, and the length with it
};

// Block 0: the name up to its NUL, then the length in decimal; what follows
// (date, mode, serial) is not used.
Header read_header(const std::string& data) {
  Header header;
  const std::size_t end = data.find('\0');
  header.name = data.substr(0, end);
  if (end == std::string::npos) {
    header.cut = true;
    return header;
  }
  long long length = 0;
  std::size_t at = end + 1;
  for (; at < data.size() && data[at] >= '0' && data[at] <= '9' && length < (1LL << 50); ++at) {
    length = length * 10 + (data[at] - '0');
  }
  if (at > end + 1) {
    header.length = length;
  }
  return header;
}

// A name that starts at the root or climbs out of where it is put.
bool reaches_out(std::string_view name) {
  if (name.starts_with('/')) {
    return true;
  }
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") {
      return true;
    }
    start = end + 1;
  }
  return false;
}

class Receiver {
 public:
  Receiver(YmodemLink& link, bool streaming)
      : link_(link), ask_(streaming ? kAskStreaming : kAskAnswered) {}

  YmodemBatch run() {
    while (batch_.stop == posix::RelayStop::kNone && !done_) {
      receive_header();
      if (receiving_) {
        receive_file();
      }
    }
    return std::move(batch_);
  }

 private:
  bool streaming() const { return ask_ == kAskStreaming; }
  // The file being received is the last one.
  YmodemFile& file() { return batch_.files.back(); }

  void say(const std::string& message) { link_.say(message); }

  void send(std::string_view bytes) {
    if (batch_.stop == posix::RelayStop::kNone) {
      batch_.stop = link_.write(bytes);
    }
  }

  void cancel(const std::string& why) {
    send(kCancel);
    say(why + "; the batch is cancelled");
    done_ = true;
    see_cancel_through();
  }

  void sender_cancelled() {
    say("the sender cancelled the batch");
    done_ = true;
  }

  // A streaming sender reads nothing until its end of file, then takes the
  // cancel for a bad answer and sends its end again, and again: each end
  // gets a cancel of its own, until the line falls silent.
  void see_cancel_through() {
    for (int ends = 0; ends < 2 * kMostErrors;) {
      const std::optional<char> byte = next_byte(kSettle);
      if (!byte) {
        return;
      }
      if (*byte == kEot && at_ == pending_.size()) {
        send(kCancel.substr(0, 2));
        ++ends;
      }
    }
  }

  // The next byte within the wait; none when it did not come or the line
  // stopped.
  std::optional<char> next_byte(milliseconds wait) {
    const auto end = link_.now() + wait;
    while (at_ == pending_.size()) {
      const auto now = link_.now();
      if (batch_.stop != posix::RelayStop::kNone || now >= end) {
        return std::nullopt;
      }
      LineRead read = link_.read(std::chrono::duration_cast<milliseconds>(end - now));
      if (read.stop != posix::RelayStop::kNone) {
        batch_.stop = read.stop;
        return std::nullopt;
      }
      pending_ = std::move(read.bytes);
      at_ = 0;
    }
    return pending_[at_++];
  }

  // Up to `count` bytes, each within the gap of the one before.
  std::string next_bytes(std::size_t count, milliseconds gap) {
    std::string bytes;
    while (bytes.size() < count) {
      const std::size_t ready = std::min(count - bytes.size(), pending_.size() - at_);
      bytes.append(pending_, at_, ready);
      at_ += ready;
      if (bytes.size() < count) {
        const std::optional<char> byte = next_byte(gap);
        if (!byte) {
          break;
        }
        bytes += *byte;
      }
    }
    return bytes;
  }

  // Reads until the line has been silent for a moment.
  void let_line_settle() {
    at_ = pending_.size();
    while (next_byte(kSettle)) {
      at_ = pending_.size();
    }
  }

  Frame next_frame(milliseconds wait) {
    Frame frame;
    const std::optional<char> first = next_byte(wait);
    if (!first) {
      frame.kind =
          batch_.stop != posix::RelayStop::kNone ? FrameKind::kStopped : FrameKind::kSilent;
      return frame;
    }
    if (*first == kEot) {
      frame.kind = FrameKind::kEndOfFile;
      return frame;
    }
    if (*first == kCan) {
      const std::optional<char> second = next_byte(kCancelGap);
      frame.kind = second == kCan ? FrameKind::kCancelled : FrameKind::kNoise;
      return frame;
    }
    if (*first != kSoh && *first != kStx) {
      frame.kind = FrameKind::kNoise;
      return frame;
    }
    const std::size_t size = *first == kSoh ? kShortBlock : kLongBlock;
    const std::string block = next_bytes(2 + size + 2, kWithinBlock);
    if (batch_.stop != posix::RelayStop::kNone) {
      frame.kind = FrameKind::kStopped;
      return frame;
    }
    frame.kind = FrameKind::kBad;
    if (block.size() < 2 + size + 2) {
      return frame;
    }
    const auto number = static_cast<unsigned char>(block[0]);
    const auto complement = static_cast<unsigned char>(block[1]);
    const std::string_view data = std::string_view(block).substr(2, size);
    const unsigned sent_crc = static_cast<unsigned>(static_cast<unsigned char>(block[2 + size]))
                                  << 8 |
                              static_cast<unsigned char>(block[3 + size]);
    if (number + complement != 0xFF || ymodem_crc(data) != sent_crc) {
      return frame;
    }
    frame.kind = FrameKind::kBlock;
    frame.number = number;
    frame.data = data;
    return frame;
  }

  // Asks until a header comes; on return either a file is started, or the
  // batch is over.
  void receive_header() {
    int asks = 0;
    int errors = 0;
    while (!done_ && batch_.stop == posix::RelayStop::kNone) {
      // Only before the first header: a sender that has streamed knows G.
      if (asks == kStreamingAsks && streaming() && batch_.files.empty()) {
        ask_ = kAskAnswered;
        say("the sender does not answer G (Ymodem-G): asking for plain Ymodem (C)");
      }
      send(std::string(1, ask_));
      ++asks;
      const auto until = link_.now() + kAskEvery;
      Frame frame;
      do {
        const auto left = std::chrono::duration_cast<milliseconds>(until - link_.now());
        frame = next_frame(std::max(left, milliseconds{0}));
      } while (frame.kind == FrameKind::kNoise);
      switch (frame.kind) {
        case FrameKind::kBlock:
          if (frame.number == 0) {
            start_file(frame.data);
            return;
          }
          cancel("a data block came where a file's header was due");
          return;
        case FrameKind::kEndOfFile:
          send(std::string(1, kAck));  // the answer to the last file's end was lost
          break;
        case FrameKind::kCancelled:
          sender_cancelled();
          return;
        case FrameKind::kBad:
          if (++errors >= kMostErrors) {
            cancel("the header came bad " + std::to_string(errors) + " times");
            return;
          }
          let_line_settle();
          send(std::string(1, kNak));
          break;
        default:
          break;
      }
    }
  }

  void start_file(const std::string& data) {
    const Header header = read_header(data);
    if (header.name.empty()) {
      send(std::string(1, kAck));
      batch_.ended_well = true;
      done_ = true;
      return;
    }
    YmodemFile file;
    file.name = header.name;
    file.length = header.length;
    // A cut name is not the caller's, and a file without its length ends
    // with the padding of its last block: neither could be credited.
    if (header.cut) {
      batch_.files.push_back(file);
      cancel("refused \"" + console_form(header.name) +
             "...\": its header ends within the name, which the sender cut with the length");
      return;
    }
    if (reaches_out(header.name)) {
      batch_.files.push_back(file);
      cancel("refused \"" + console_form(header.name) +
             "\": a name that reaches out of the receive directory");
      return;
    }
    const YmodemLink::Started started = link_.start_file(header.name);
    if (!started.error.empty()) {
      batch_.files.push_back(file);
      cancel("cannot keep \"" + console_form(header.name) + "\": " + started.error);
      return;
    }
    file.kept_as = started.kept_as;
    batch_.files.push_back(file);
    receiving_ = true;
    file_start_ = link_.now();
    send(std::string(1, kAck) + ask_);
    say("receiving \"" + console_form(header.name) + "\"" +
        (header.length >= 0 ? ", " + std::to_string(header.length) + " bytes" : std::string()) +
        (streaming() ? " by Ymodem-G" : " by Ymodem"));
  }

  // The end of the file, or of the batch.
  void close_file(bool ended) {
    link_.end_file();
    receiving_ = false;
    YmodemFile& file = this->file();
    const bool too_short = file.length >= 0 && file.bytes < file.length;
    file.whole = ended && !too_short && !too_long_;
    const auto taken = std::chrono::duration_cast<milliseconds>(link_.now() - file_start_);
    file.cps = file.bytes * 1000 / std::max<long long>(taken.count(), 1);
    if (ended && too_short) {
      say(quoted(file.name) + " ended after " + std::to_string(file.bytes) + " of the " +
          std::to_string(file.length) + " bytes its header announced");
    }
    if (ended && too_long_) {
      say(quoted(file.name) + " went on past the " + std::to_string(file.length) +
          " bytes its header announced");
    }
    too_long_ = false;
  }

  // A good data block: kept up to the announced length.
  void keep(const std::string& data) {
    YmodemFile& file = this->file();
    file.block_size = std::max<long>(file.block_size, static_cast<long>(data.size()));
    std::string_view kept = data;
    if (file.length >= 0) {
      if (taken_ >= file.length) {
        too_long_ = true;
      }
      kept = kept.substr(0, static_cast<std::size_t>(std::max(0LL, file.length - taken_)));
    }
    taken_ += static_cast<long long>(data.size());
    if (const std::string error = link_.write_file(kept); !error.empty()) {
      cancel("cannot write \"" + console_form(file.name) + "\": " + error);
      return;
    }
    file.bytes += static_cast<long long>(kept.size());
  }

  void receive_file() {
    unsigned expected = 1;
    int errors = 0;
    bool eot_seen = false;
    taken_ = 0;
    while (!done_ && batch_.stop == posix::RelayStop::kNone) {
      const Frame frame = next_frame(kNextBlock);
      if (frame.kind == FrameKind::kBlock && frame.number == (expected & 0xFF)) {
        keep(frame.data);
        ++expected;
        errors = 0;
        eot_seen = false;
        if (!streaming()) {
          send(std::string(1, kAck));
        }
        continue;
      }
      switch (frame.kind) {
        case FrameKind::kEndOfFile: {
          // An end that comes before the announced length may be a byte of
          // noise: it must come again.
          const bool short_of_length = file().length >= 0 && file().bytes < file().length;
          if (short_of_length && !streaming() && !eot_seen) {
            eot_seen = true;
            send(std::string(1, kNak));
            continue;
          }
          send(std::string(1, kAck));
          close_file(true);
          return;
        }
        case FrameKind::kCancelled:
          sender_cancelled();
          break;
        case FrameKind::kStopped:
          break;
        case FrameKind::kBlock:
          // The answer to it was lost: it is answered again, and dropped.
          if (expected == 1 && frame.number == 0) {
            send(std::string(1, kAck) + ask_);
            continue;
          }
          if (!streaming() && frame.number == ((expected - 1) & 0xFF)) {
            send(std::string(1, kAck));
            continue;
          }
          cancel("block " + std::to_string(frame.number) + " came where block " +
                 std::to_string(expected & 0xFF) + " was due");
          break;
        case FrameKind::kSilent:
          // The idle limit decides when a streaming sender has gone; one
          // that has sent nothing yet may not have heard the ask.
          if (streaming() && expected != 1) {
            continue;
          }
          [[fallthrough]];
        default:
          if (streaming() && frame.kind != FrameKind::kSilent) {
            cancel("a bad block in \"" + console_form(file().name) +
                   "\", which Ymodem-G cannot send again");
            break;
          }
          if (++errors >= kMostErrors) {
            cancel(quoted(file().name) + " had " + std::to_string(errors) + " bad blocks in a row");
            break;
          }
          ++file().retries;
          if (frame.kind != FrameKind::kSilent) {
            let_line_settle();
          }
          send(std::string(1, expected == 1 && frame.kind == FrameKind::kSilent ? ask_ : kNak));
          continue;
      }
    }
    close_file(false);
  }

  YmodemLink& link_;
  char ask_;
  YmodemBatch batch_;
  bool done_ = false;
  bool receiving_ = false;  // a file is started
  YmodemClock::time_point file_start_;
  long long taken_ = 0;  // the bytes of its blocks, padding and all
  bool too_long_ = false;
  std::string pending_;  // read from the line, not yet looked at
  std::size_t at_ = 0;
};

}  // namespace

std::uint16_t ymodem_crc(std::string_view bytes) {
  std::uint16_t crc = 0;
  for (const char byte : bytes) {
    crc = static_cast<std::uint16_t>(crc << 8) ^
          kCrcTable[((crc >> 8) ^ static_cast<unsigned char>(byte)) & 0xFF];
  }
  return crc;
}

YmodemBatch receive_ymodem_batch(YmodemLink& link, bool streaming) {
  return Receiver(link, streaming).run();
}

}  // namespace dsz
