#include "dsz/ymodem_receive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "testing/ymodem_blocks.h"

namespace dsz {
namespace {

using std::chrono::milliseconds;

struct SentFile {
  std::string name;
  std::string bytes;
  // What the header announces; the true length when none is given, and no
  // length at all when negative.
  std::optional<long long> announced = std::nullopt;
  std::size_t block = 1024;
};

// What the line does to a block: cuts it after half its bytes, turns its
// STX into an SOH (it reads as a 128-byte block), or garbles its first byte.
enum class Damage { kCut, kStartAsShort, kStartGarbled };

// What the sender and its line do besides the protocol.
struct Quirks {
  bool silent = false;  // it never answers
  bool ignores_g = false;
  // Asks it lets pass before each header but the first (a slow disk).
  int slow_asks = 0;
  // Sendings of data blocks, counted over the batch, that arrive with a
  // byte changed; every one when `always_bad`.
  std::vector<int> bad_blocks{};
  bool always_bad = false;
  // The sender cancels instead of this sending of a data block.
  std::optional<int> cancel_at_block = std::nullopt;
  // The block that ends the batch.
  std::string end_of_batch = std::string(128, '\0');
  // Sends each data block again once it is answered, as a sender does
  // whose answer was lost.
  bool repeats_blocks = false;
  // Sendings of a header, counted over the batch, that arrive with a byte
  // changed.
  int bad_headers = 0;
  // Its end of file answered with a cancel, it sends it again for ever.
  bool never_gives_up = false;
  // It cancels when asked for its first header.
  bool cancels_at_header = false;
  // The receiving side's disk takes no more than this many bytes.
  std::optional<std::size_t> disk_room = std::nullopt;
  // Sendings of a data block the line damages otherwise.
  std::map<int, Damage> damaged{};
  // Sendings of a data block the line replaces with these bytes; an empty
  // string: the block is lost.
  std::map<int, std::string> replaced{};
  // Bytes the receiver writes, counted from 0 over the batch, that the line
  // loses. A sender that waited for one sends its frame again after a wait
  // of its own.
  std::vector<std::size_t> lost_answers{};
  // It pauses fifteen seconds before this sending of a data block.
  std::optional<int> pauses_at = std::nullopt;
  // The line is lost halfway through this sending of a data block.
  std::optional<int> line_lost_at = std::nullopt;
  // It sends no header: asked, it starts with block 1, as Xmodem does.
  bool no_header = false;
  // Why the receiving side cannot start a file; empty: it can.
  std::string refused{};
  // The bytes a second the line carries; 0: they take no time.
  long long line_rate = 0;
};

std::string block(unsigned number, std::string data, std::size_t size) {
  return platform::ymodem_block(number, std::move(data), size);
}

std::string header_data(const SentFile& file) {
  std::string data = file.name + '\0';
  const long long length = file.announced.value_or(static_cast<long long>(file.bytes.size()));
  if (length >= 0) {
    data += std::to_string(length) + " 15315767740 100644 0";
  }
  return data;
}

// What the receiver wrote at once, and how long the line had been silent.
struct Answer {
  std::string bytes;
  milliseconds silence;
  bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& answer, std::ostream* out) {
  *out << '{' << ::testing::PrintToString(answer.bytes) << ", " << answer.silence.count() << " ms}";
}

// A Ymodem batch sender that answers what the receiver writes, on a clock
// of its own: time passes while the receiver waits for bytes, and while the
// line carries them.
class ScriptedSender : public YmodemLink {
 public:
  ScriptedSender(std::vector<SentFile> files, Quirks quirks)
      : files_(std::move(files)), quirks_(std::move(quirks)) {}

  LineRead read(milliseconds wait) override {
    if (line_.empty() && resend_at_ && clock_ + wait >= *resend_at_) {
      clock_ = *resend_at_;
      resend_at_.reset();
      send_again();
    }
    if (line_.empty()) {
      if (line_lost_) {
        return {{}, posix::RelayStop::kLineLost};
      }
      clock_ += wait;
      if (clock_ - last_byte_ >= kIdle) {
        return {{}, posix::RelayStop::kIdle};
      }
      return {};
    }
    if (quirks_.line_rate > 0) {
      clock_ += milliseconds{static_cast<long long>(line_.size()) * 1000 / quirks_.line_rate};
    }
    last_byte_ = clock_;
    LineRead read;
    read.bytes = std::move(line_);
    line_.clear();
    return read;
  }

  posix::RelayStop write(std::string_view bytes) override {
    written_ += bytes;
    answers_.push_back({std::string(bytes), clock_ - last_byte_});
    // A receiver that answers for ever fails the test instead of hanging it.
    if (answers_.size() > kMostAnswers) {
      return posix::RelayStop::kNone;
    }
    std::string heard;
    for (const char byte : bytes) {
      if (std::ranges::find(quirks_.lost_answers, heard_count_++) == quirks_.lost_answers.end()) {
        heard += byte;
      }
    }
    if (!heard.empty()) {
      hear(heard);
    }
    if (heard.size() < bytes.size() && waits_for_answer()) {
      resend_at_ = clock_ + kOwnWait;
    }
    return posix::RelayStop::kNone;
  }

  YmodemClock::time_point now() override { return YmodemClock::time_point{} + clock_; }

  Started start_file(const std::string& name) override {
    if (!quirks_.refused.empty()) {
      return {{}, quirks_.refused};
    }
    if (open_) {
      misuse_.push_back("started \"" + name + "\" with \"" + current_ + "\" open");
    }
    kept_[name];
    current_ = name;
    open_ = true;
    return {name, {}};
  }
  std::string write_file(std::string_view bytes) override {
    if (!open_) {
      misuse_.push_back("wrote to \"" + current_ + "\" after its end");
    }
    if (quirks_.disk_room && kept_[current_].size() + bytes.size() > *quirks_.disk_room) {
      return "No space left on device";
    }
    kept_[current_] += bytes;
    return {};
  }
  void end_file() override { open_ = false; }
  void say(const std::string& message) override { said_.push_back(message); }

  const std::string& written() const { return written_; }
  // What the receiver wrote after waiting on a silent line.
  std::vector<Answer> waited_answers() const {
    std::vector<Answer> waited;
    std::ranges::copy_if(answers_, std::back_inserter(waited),
                         [](const Answer& answer) { return answer.silence.count() > 0; });
    return waited;
  }
  const std::vector<std::string>& said() const { return said_; }
  const std::map<std::string, std::string>& kept() const { return kept_; }
  // Each file started was ended before the next, and nothing written after.
  bool files_ended() const { return !open_ && misuse_.empty(); }
  bool finished() const { return state_ == State::kFinished; }
  bool gave_up() const { return state_ == State::kGaveUp; }
  int end_tries() const { return end_tries_; }

 private:
  static constexpr milliseconds kIdle{60000};
  static constexpr milliseconds kOwnWait{5000};
  static constexpr std::size_t kMostAnswers = 10000;
  static constexpr milliseconds kPause{15000};

  enum class State {
    kAsked,
    kHeaderSent,
    kHeaderTaken,
    kData,
    kEndSent,
    kEndOfBatch,
    kFinished,
    kGaveUp
  };

  void hear(std::string_view bytes) {
    resend_at_.reset();  // its wait is over
    // Its end of file answered with anything else: it sends it again, and
    // gives up after ten tries. It reads each answer whole.
    if (state_ == State::kEndSent && bytes.front() != '\x06' && bytes.front() != '\x15') {
      // One that never gives up is still stopped here, so that a receiver
      // that answers it for ever fails the test instead of hanging it.
      if (++end_tries_ == (quirks_.never_gives_up ? 1000 : 10)) {
        state_ = State::kGaveUp;
      } else {
        line_ += '\x04';
      }
      return;
    }
    for (const char byte : bytes) {
      answer(byte);
    }
  }

  bool waits_for_answer() const {
    return state_ == State::kHeaderSent || state_ == State::kEndSent ||
           (state_ == State::kData && !streaming_);
  }

  // Its wait for an answer is over: what it sent last goes again.
  void send_again() {
    if (state_ == State::kHeaderSent) {
      send_header();
    } else if (state_ == State::kData) {
      send_data_from(next_block_);
    } else if (state_ == State::kEndSent) {
      line_ += '\x04';
    }
  }

  void send_header() {
    if (file_ == files_.size()) {
      line_ += block(0, quirks_.end_of_batch, quirks_.end_of_batch.size() > 128 ? 1024 : 128);
      state_ = State::kEndOfBatch;
      return;
    }
    std::string frame = block(0, header_data(files_[file_]), 128);
    if (quirks_.bad_headers > 0) {
      --quirks_.bad_headers;
      frame[40] ^= 0x10;
    }
    line_ += frame;
    state_ = State::kHeaderSent;
  }

  std::size_t block_count() const {
    const SentFile& file = files_[file_];
    return (file.bytes.size() + file.block - 1) / file.block;
  }

  // Block `index` (from 0) of the file, as the line delivers it.
  void send_block(std::size_t index) {
    const SentFile& file = files_[file_];
    ++sent_blocks_;
    if (quirks_.cancel_at_block == sent_blocks_) {
      line_ += "\x18\x18\x18\x18\x18";
      state_ = State::kFinished;
      return;
    }
    if (const auto replaced = quirks_.replaced.find(sent_blocks_);
        replaced != quirks_.replaced.end()) {
      line_ += replaced->second;
      return;
    }
    std::string frame = block(static_cast<unsigned>(index + 1),
                              file.bytes.substr(index * file.block, file.block), file.block);
    const bool bad = quirks_.always_bad || std::erase(quirks_.bad_blocks, sent_blocks_) > 0;
    if (bad) {
      frame[40] ^= 0x10;
    }
    if (quirks_.line_lost_at == sent_blocks_) {
      line_ += frame.substr(0, frame.size() / 2);
      line_lost_ = true;
      state_ = State::kFinished;
      return;
    }
    if (const auto damaged = quirks_.damaged.find(sent_blocks_); damaged != quirks_.damaged.end()) {
      switch (damaged->second) {
        case Damage::kCut:
          frame.resize(frame.size() / 2);
          break;
        case Damage::kStartAsShort:
          frame[0] = '\x01';
          break;
        case Damage::kStartGarbled:
          frame[0] = '\x7f';
          break;
      }
    }
    line_ += frame;
  }

  void send_data_from(std::size_t index) {
    next_block_ = index;
    if (next_block_ == block_count()) {
      line_ += '\x04';
      state_ = State::kEndSent;
      return;
    }
    if (!streaming_) {
      if (!pausing()) {
        send_block(next_block_);
      }
      return;
    }
    for (; next_block_ < block_count() && state_ != State::kFinished; ++next_block_) {
      if (pausing()) {
        return;
      }
      send_block(next_block_);
    }
    if (state_ != State::kFinished) {
      line_ += '\x04';
      state_ = State::kEndSent;
    }
  }

  // The pause before the next sending is due: it goes on after it.
  bool pausing() {
    if (quirks_.pauses_at != sent_blocks_ + 1 || paused_) {
      return false;
    }
    paused_ = true;
    resend_at_ = clock_ + kPause;
    return true;
  }

  void answer(char byte) {
    if (quirks_.silent) {
      return;
    }
    const bool asks = byte == 'C' || (byte == 'G' && !quirks_.ignores_g);
    switch (state_) {
      case State::kAsked:
        if (asks && quirks_.cancels_at_header) {
          line_ += "\x18\x18\x18\x18\x18";
          state_ = State::kFinished;
        } else if (asks && quirks_.no_header && file_ < files_.size()) {
          streaming_ = byte == 'G';
          state_ = State::kData;
          send_data_from(0);
        } else if (asks && file_ > 0 && passed_asks_ < quirks_.slow_asks) {
          ++passed_asks_;
        } else if (asks) {
          passed_asks_ = 0;
          streaming_ = byte == 'G';
          send_header();
        }
        break;
      case State::kHeaderSent:
        if (byte == '\x06') {
          state_ = State::kHeaderTaken;
        } else if (byte == '\x15') {
          send_header();
        }
        break;
      case State::kHeaderTaken:
        if (asks) {
          state_ = State::kData;
          send_data_from(0);
        }
        break;
      case State::kData:
        if (byte == '\x06' && quirks_.repeats_blocks && !repeated_) {
          repeated_ = true;
          send_data_from(next_block_);
        } else if (byte == '\x06') {
          repeated_ = false;
          send_data_from(next_block_ + 1);
        } else if (byte == '\x15' || (asks && next_block_ == 0)) {
          // Before its first block is answered an ask is a NAK to it.
          send_data_from(next_block_);
        }
        break;
      case State::kEndSent:
        if (byte == '\x06') {
          ++file_;
          state_ = State::kAsked;
        } else if (byte == '\x15') {
          line_ += '\x04';
        }
        break;
      case State::kEndOfBatch:
        if (byte == '\x06') {
          state_ = State::kFinished;
        }
        break;
      case State::kFinished:
      case State::kGaveUp:
        break;
    }
  }

  std::vector<SentFile> files_;
  Quirks quirks_;
  State state_ = State::kAsked;
  std::size_t file_ = 0;
  std::size_t next_block_ = 0;
  int sent_blocks_ = 0;
  int end_tries_ = 0;
  int passed_asks_ = 0;
  bool streaming_ = false;
  bool repeated_ = false;
  bool paused_ = false;
  std::string line_;
  bool line_lost_ = false;
  milliseconds clock_{0};
  milliseconds last_byte_{0};
  std::optional<milliseconds> resend_at_;
  std::size_t heard_count_ = 0;
  std::string written_;
  std::vector<Answer> answers_;
  std::vector<std::string> said_;
  std::map<std::string, std::string> kept_;
  std::string current_;
  bool open_ = false;
  std::vector<std::string> misuse_;
};

std::string bytes_of(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t index = 0; index < size; ++index) {
    bytes[index] = static_cast<char>(static_cast<std::size_t>(seed) + index * 7 + index / 251);
  }
  return bytes;
}

// The receiver told the console this message.
bool said(const ScriptedSender& sender, const std::string& message) {
  return std::ranges::find(sender.said(), message) != sender.said().end();
}

// A message that holds this text.
bool said_some(const ScriptedSender& sender, const std::string& text) {
  return std::ranges::any_of(sender.said(), [&](const std::string& message) {
    return message.find(text) != std::string::npos;
  });
}

constexpr std::string_view kCancel = "\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b\b\b";

// The batch ended well, each file kept whole under its name.
void expect_all_whole(const YmodemBatch& batch, const ScriptedSender& sender,
                      const std::vector<SentFile>& files) {
  EXPECT_TRUE(batch.ended_well);
  EXPECT_EQ(batch.stop, posix::RelayStop::kNone);
  EXPECT_TRUE(sender.finished());
  ASSERT_EQ(batch.files.size(), files.size());
  for (std::size_t index = 0; index < files.size(); ++index) {
    const YmodemFile& file = batch.files[index];
    EXPECT_EQ(file.name, files[index].name);
    EXPECT_EQ(file.kept_as, files[index].name);
    EXPECT_TRUE(file.whole) << file.name;
    EXPECT_EQ(file.bytes, static_cast<long long>(files[index].bytes.size()));
    EXPECT_TRUE(sender.kept().at(file.name) == files[index].bytes) << file.name;
  }
  EXPECT_TRUE(sender.files_ended());
}

// The batch ended early: its first file whole, the second cut after
// `kept` bytes, and both ended.
void expect_second_cut(const YmodemBatch& batch, const ScriptedSender& sender, long long kept) {
  EXPECT_FALSE(batch.ended_well);
  ASSERT_EQ(batch.files.size(), 2u);
  EXPECT_TRUE(batch.files[0].whole);
  EXPECT_FALSE(batch.files[1].whole);
  EXPECT_EQ(batch.files[1].bytes, kept);
  EXPECT_TRUE(sender.files_ended());
}

TEST(YmodemCrc, IsTheXmodemOne) {
  EXPECT_EQ(ymodem_crc(""), 0);
  EXPECT_EQ(ymodem_crc("123456789"), 0x31C3);
  EXPECT_EQ(ymodem_crc(std::string(1, '\0')), 0);
  EXPECT_EQ(ymodem_crc("A"), 0x58E5);
}

// A batch that goes well in either mode, block size and length: each file
// kept as long as its header says, padding dropped.
TEST(YmodemReceive, KeepsEachFileOfTheBatchWhole) {
  const std::vector<SentFile> files = {
      {"empty.bin", ""},
      {"one.bin", bytes_of(1, 'a')},
      {"short.bin", bytes_of(1023, 'b'), std::nullopt, 128},
      {"exact.bin", bytes_of(2048, 'c')},
      {"odd.bin", bytes_of(300 * 1024 + 5, 'd')},
  };
  for (const bool streaming : {true, false}) {
    SCOPED_TRACE(streaming ? "G" : "C");
    ScriptedSender sender(files, {});
    const YmodemBatch batch = receive_ymodem_batch(sender, streaming);
    expect_all_whole(batch, sender, files);
    for (std::size_t index = 0; index < batch.files.size(); ++index) {
      EXPECT_EQ(batch.files[index].retries, 0);
      EXPECT_TRUE(said(sender, "receiving \"" + files[index].name + "\", " +
                                   std::to_string(files[index].bytes.size()) + " bytes by Ymodem" +
                                   (streaming ? "-G" : "")))
          << files[index].name;
      if (!files[index].bytes.empty()) {
        EXPECT_EQ(batch.files[index].block_size, static_cast<long>(files[index].block));
      }
    }
    // Streaming: no answer between the blocks, one after each header and
    // end of file.
    if (streaming) {
      std::string answers = "G";
      for (std::size_t index = 0; index < files.size(); ++index) {
        answers += "\x06G\x06G";
      }
      EXPECT_EQ(sender.written(), answers + "\x06");
    }
  }
}

TEST(YmodemReceive, ASenderThatIgnoresGGetsPlainYmodem) {
  const std::vector<SentFile> files = {{"a.txt", bytes_of(5000, 'a')}};
  ScriptedSender sender(files, {.ignores_g = true});
  expect_all_whole(receive_ymodem_batch(sender, true), sender, files);
  // A few asks for G, then C, and every block answered.
  EXPECT_TRUE(
      sender.written().starts_with("GGGC\x06"
                                   "C\x06\x06\x06\x06\x06\x06"))
      << sender.written();
  EXPECT_TRUE(said(sender, "the sender does not answer G (Ymodem-G): asking for plain Ymodem (C)"));
  EXPECT_TRUE(said(sender, "receiving \"a.txt\", 5000 bytes by Ymodem"));
}

// A sender that has streamed a file knows G, however long it takes to
// start the next.
TEST(YmodemReceive, AStreamingSenderSlowToStartAFileStillStreams) {
  const std::vector<SentFile> files = {{"a.txt", bytes_of(5000, 'a')},
                                       {"b.txt", bytes_of(5000, 'b')}};
  ScriptedSender sender(files, {.slow_asks = 5});
  expect_all_whole(receive_ymodem_batch(sender, true), sender, files);
  EXPECT_EQ(sender.written().find('C'), std::string::npos) << sender.written();
}

// The batch ends with a header whose name is empty, however the sender
// fills the rest of that block.
TEST(YmodemReceive, AnEmptyNameEndsTheBatchWhateverPadsItsBlock) {
  const std::string ends[] = {
      std::string(128, '\0'),
      std::string(1, '\0') + std::string(127, '\x1a'),
      std::string(1024, '\0'),
      std::string(1, '\0') + "0 0 0" + std::string(122, ' '),
  };
  for (const std::string& end : ends) {
    ScriptedSender sender({{"a.txt", "abc"}}, {.end_of_batch = end});
    const YmodemBatch batch = receive_ymodem_batch(sender, true);
    EXPECT_TRUE(batch.ended_well);
    EXPECT_TRUE(sender.finished());
    ASSERT_EQ(batch.files.size(), 1u);
    EXPECT_TRUE(batch.files[0].whole);
  }
}

// The sender's cancel, or a line lost within a block, ends the batch there
// and cuts the file being received: no short file, no long one, and no
// block counted as asked for again.
TEST(YmodemReceive, TheSendersCancelOrALostLineEndsTheBatchAndCutsItsFile) {
  struct Case {
    std::string label;
    Quirks quirks;
    std::optional<long long> announced;  // of the second file
    long long kept;
    posix::RelayStop stop;
    std::string message;
  };
  const Case cases[] = {
      {"cancel",
       {.cancel_at_block = 5},
       std::nullopt,
       2048,
       posix::RelayStop::kNone,
       "the sender cancelled the batch"},
      // Already past its announced length when cut.
      {"cancel past the length",
       {.cancel_at_block = 5},
       1000,
       1000,
       posix::RelayStop::kNone,
       "the sender cancelled the batch"},
      {"line lost", {.line_lost_at = 5}, std::nullopt, 2048, posix::RelayStop::kLineLost, ""},
  };
  for (const bool streaming : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label + (streaming ? " G" : " C"));
      const std::vector<SentFile> files = {{"first.bin", bytes_of(2048, 'a')},
                                           {"second.bin", bytes_of(10000, 'b'), c.announced}};
      ScriptedSender sender(files, c.quirks);
      const YmodemBatch batch = receive_ymodem_batch(sender, streaming);
      expect_second_cut(batch, sender, c.kept);
      EXPECT_EQ(batch.stop, c.stop);
      if (!c.message.empty()) {
        EXPECT_TRUE(said(sender, c.message));
      } else {
        EXPECT_FALSE(said_some(sender, "cancel"));
      }
      EXPECT_FALSE(said_some(sender, "ended after"));
      EXPECT_FALSE(said_some(sender, "went on past"));
      ASSERT_EQ(batch.files.size(), 2u);
      EXPECT_EQ(batch.files[1].retries, 0);
    }
  }
}

// Ymodem-G cannot send a block again: a bad one cancels the batch. Plain
// Ymodem asks for it again, and again, up to a limit.
TEST(YmodemReceive, ABadBlockCancelsStreamingAndIsAskedForAgainOtherwise) {
  const std::vector<SentFile> files = {{"first.bin", bytes_of(3000, 'a')},
                                       {"second.bin", bytes_of(10000, 'b')}};
  {
    ScriptedSender sender(files, {.bad_blocks = {6}});
    const YmodemBatch batch = receive_ymodem_batch(sender, true);
    expect_second_cut(batch, sender, 2048);
    const std::size_t cancel_at = sender.written().find(kCancel);
    ASSERT_NE(cancel_at, std::string::npos);
    // The cancel outlasts every try of the sender to end its file: each
    // gets two CAN of its own.
    EXPECT_TRUE(sender.gave_up());
    const std::string after = sender.written().substr(cancel_at + kCancel.size());
    EXPECT_FALSE(after.empty());
    EXPECT_EQ(after, std::string(after.size(), '\x18'));
    EXPECT_EQ(after.size() % 2, 0u);
    EXPECT_TRUE(said(sender,
                     "a bad block in \"second.bin\", which Ymodem-G cannot send again; "
                     "the batch is cancelled"));
  }
  {
    ScriptedSender sender(files, {.bad_blocks = {2, 6, 7}});
    const YmodemBatch batch = receive_ymodem_batch(sender, false);
    EXPECT_TRUE(batch.ended_well);
    ASSERT_EQ(batch.files.size(), 2u);
    EXPECT_TRUE(batch.files[0].whole);
    EXPECT_TRUE(batch.files[1].whole);
    EXPECT_EQ(batch.files[0].retries, 1);
    EXPECT_EQ(batch.files[1].retries, 2);
    EXPECT_TRUE(sender.kept().at("second.bin") == files[1].bytes);
  }
  {
    // The limit is on bad blocks in a row: a good one starts the count anew.
    const std::vector<SentFile> long_file = {{"long.bin", bytes_of(30 * 1024, 'c')}};
    ScriptedSender sender(long_file, {.bad_blocks = {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22}});
    const YmodemBatch batch = receive_ymodem_batch(sender, false);
    expect_all_whole(batch, sender, long_file);
    EXPECT_EQ(batch.files[0].retries, 11);
  }
  {
    // Nine in a row are not yet too many, from the file's first block or
    // after a good one.
    for (const std::vector<int>& bad : {std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9},
                                        std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}}) {
      ScriptedSender sender(files, {.bad_blocks = bad});
      const YmodemBatch batch = receive_ymodem_batch(sender, false);
      expect_all_whole(batch, sender, files);
      EXPECT_EQ(batch.files[0].retries, 9);
    }
  }
  {
    ScriptedSender sender(files, {.always_bad = true});
    const YmodemBatch batch = receive_ymodem_batch(sender, false);
    EXPECT_FALSE(batch.ended_well);
    ASSERT_EQ(batch.files.size(), 1u);
    EXPECT_FALSE(batch.files[0].whole);
    EXPECT_EQ(batch.files[0].bytes, 0);
    EXPECT_TRUE(said(sender, "\"first.bin\" had 10 bad blocks in a row; the batch is cancelled"));
    // The tenth is not asked for again: the cancel is the last word.
    EXPECT_EQ(batch.files[0].retries, 9);
    EXPECT_TRUE(sender.written().ends_with(kCancel));
  }
}

// A header is asked for again like any block, up to the same limit.
TEST(YmodemReceive, ABadHeaderIsAskedForAgainUpToTheLimit) {
  const std::vector<SentFile> files = {{"a.bin", bytes_of(3000, 'a')}};
  for (const bool streaming : {true, false}) {
    SCOPED_TRACE(streaming ? "G" : "C");
    {
      ScriptedSender sender(files, {.bad_headers = 9});
      expect_all_whole(receive_ymodem_batch(sender, streaming), sender, files);
    }
    {
      ScriptedSender sender(files, {.bad_headers = 10});
      const YmodemBatch batch = receive_ymodem_batch(sender, streaming);
      EXPECT_FALSE(batch.ended_well);
      EXPECT_TRUE(batch.files.empty());
      EXPECT_TRUE(said(sender, "the header came bad 10 times; the batch is cancelled"));
    }
  }
}

// A batch that cannot go on is cancelled, in either mode: the sender's
// cancel before any header, a disk that takes no more, a file that cannot
// be started, and a sender that starts with a data block (Xmodem, which
// names no file).
TEST(YmodemReceive, ABatchThatCannotGoOnIsCancelled) {
  struct Case {
    Quirks quirks;
    std::size_t files;  // in the batch's result
    long long kept;     // of its file
    std::string message;
    bool cancels;  // the receiver's cancel goes on the line
  };
  const Case cases[] = {
      {{.cancels_at_header = true}, 0, 0, "the sender cancelled the batch", false},
      {{.disk_room = 3000},
       1,
       2048,
       "cannot write \"a.bin\": No space left on device; the batch is cancelled",
       true},
      {{.refused = "Permission denied"},
       1,
       0,
       "cannot keep \"a.bin\": Permission denied; the batch is cancelled",
       true},
      {{.no_header = true},
       0,
       0,
       "a data block came where a file's header was due; the batch is cancelled",
       true},
  };
  const std::vector<SentFile> files = {{"a.bin", bytes_of(5000, 'a')}};
  for (const bool streaming : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message + (streaming ? " G" : " C"));
      ScriptedSender sender(files, c.quirks);
      const YmodemBatch batch = receive_ymodem_batch(sender, streaming);
      EXPECT_FALSE(batch.ended_well);
      EXPECT_EQ(batch.stop, posix::RelayStop::kNone);
      EXPECT_TRUE(said(sender, c.message));
      EXPECT_EQ(sender.written().find(kCancel) != std::string::npos, c.cancels);
      EXPECT_TRUE(sender.files_ended());
      ASSERT_EQ(batch.files.size(), c.files);
      if (c.files > 0) {
        EXPECT_EQ(batch.files[0].name, "a.bin");
        EXPECT_FALSE(batch.files[0].whole);
        EXPECT_EQ(batch.files[0].bytes, c.kept);
        EXPECT_EQ(batch.files[0].kept_as, c.quirks.refused.empty() ? "a.bin" : "");
      }
    }
  }
}

// A sender that answers each cancel with its end of file again does not
// keep the receiver for ever. (Its blocks hold no EOT byte: only its ends
// are answered.)
TEST(YmodemReceive, ACancelEndsEvenWhenTheSenderNeverGivesUp) {
  const std::vector<SentFile> files = {{"a.bin", std::string(5000, 'x')}};
  ScriptedSender sender(files, {.bad_blocks = {2}, .never_gives_up = true});
  const YmodemBatch batch = receive_ymodem_batch(sender, true);
  EXPECT_FALSE(batch.ended_well);
  ASSERT_EQ(batch.files.size(), 1u);
  EXPECT_FALSE(batch.files[0].whole);
  EXPECT_FALSE(sender.gave_up());
  EXPECT_LT(sender.end_tries(), 100);
  // Twice as many ends as the sender is known to try are answered.
  const std::size_t cancel_at = sender.written().find(kCancel);
  ASSERT_NE(cancel_at, std::string::npos);
  EXPECT_EQ(sender.written().substr(cancel_at + kCancel.size()), std::string(2 * 20, '\x18'));
}

// A block sent again because its answer was lost is kept once.
TEST(YmodemReceive, ABlockSentTwiceIsKeptOnce) {
  const std::vector<SentFile> files = {{"a.bin", bytes_of(5000, 'a')}};
  ScriptedSender sender(files, {.repeats_blocks = true});
  expect_all_whole(receive_ymodem_batch(sender, false), sender, files);
  // The header, each of the five blocks and its copy, the end and the
  // batch's end answered once each.
  const std::string ack(1, '\x06');
  EXPECT_EQ(sender.written(), "C" + ack + "C" + std::string(2 * 5, '\x06') + ack + "C" + ack);
}

// What the line loses or damages is asked for again, once the line has
// fallen silent and no sooner: a damaged block after a second of silence
// (the rest of it is let pass), one cut short when its bytes have stopped
// for five seconds, a missing one after ten. A missing first block, or a
// lost ask for it, is asked for as the file was, C or G; a header whose
// answer was lost is answered again.
TEST(YmodemReceive, WhatTheLineLosesOrDamagesIsAskedForAgainInTime) {
  using std::chrono::seconds;
  struct Case {
    std::string label;
    bool streaming;
    Quirks quirks;
    std::vector<Answer> waited;
    int retries;
    std::string written{};  // all the receiver wrote; when empty, not looked at
  };
  const std::string five_acks(5, '\x06');
  const Case cases[] = {
      {"flipped", false, {.bad_blocks = {2}}, {{"\x15", seconds{1}}}, 1},
      {"read as a short block",
       false,
       {.damaged = {{2, Damage::kStartAsShort}}},
       {{"\x15", seconds{1}}},
       1},
      {"first byte garbled",
       false,
       {.damaged = {{2, Damage::kStartGarbled}}},
       {{"\x15", seconds{1}}},
       1},
      {"cut short", false, {.damaged = {{2, Damage::kCut}}}, {{"\x15", seconds{6}}}, 1},
      {"lost", false, {.replaced = {{2, ""}}}, {{"\x15", seconds{10}}}, 1},
      // A lone CAN: the second that would make it a cancel does not come.
      {"a CAN instead", false, {.replaced = {{2, "\x18"}}}, {{"\x15", seconds{2}}}, 1},
      {"first block lost", false, {.replaced = {{1, ""}}}, {{"C", seconds{10}}}, 1},
      {"ask after the header lost", false, {.lost_answers = {2}}, {{"C", seconds{10}}}, 1},
      {"ask after the header lost", true, {.lost_answers = {2}}, {{"G", seconds{10}}}, 1},
      // A streaming sender is waited for; an answered one is asked.
      {"a pause", true, {.pauses_at = 3}, {}, 0},
      {"a pause", false, {.pauses_at = 3}, {{"\x15", seconds{10}}}, 1},
      // Answered once more, and only once.
      {"header's answer lost",
       false,
       {.lost_answers = {1, 2}},
       {},
       0,
       "C\x06"
       "C\x06"
       "C" +
           five_acks +
           "\x06"
           "C\x06"},
      {"header's answer lost", true, {.lost_answers = {1, 2}}, {}, 0, "G\x06G\x06G\x06G\x06"},
      // The sender takes the next ask for a bad answer and ends again.
      {"end's answer lost",
       false,
       {.lost_answers = {8}},
       {},
       0,
       "C\x06"
       "C" +
           five_acks +
           "\x06"
           "C\x06"
           "C\x06"},
      {"end's answer lost", true, {.lost_answers = {3}}, {}, 0, "G\x06G\x06G\x06G\x06"},
      // The ask that follows the NAK goes out at once.
      {"header flipped", false, {.bad_headers = 1}, {{"\x15", seconds{1}}, {"C", seconds{1}}}, 0},
      {"header flipped", true, {.bad_headers = 1}, {{"\x15", seconds{1}}, {"G", seconds{1}}}, 0},
  };
  const std::vector<SentFile> files = {{"a.bin", bytes_of(5000, 'a')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + (c.streaming ? " G" : " C"));
    ScriptedSender sender(files, c.quirks);
    const YmodemBatch batch = receive_ymodem_batch(sender, c.streaming);
    expect_all_whole(batch, sender, files);
    EXPECT_EQ(sender.waited_answers(), c.waited);
    ASSERT_EQ(batch.files.size(), 1u);
    EXPECT_EQ(batch.files[0].retries, c.retries);
    if (!c.written.empty()) {
      EXPECT_EQ(sender.written(), c.written);
    }
    EXPECT_EQ(
        std::ranges::count(sender.said(), "receiving \"a.bin\", 5000 bytes by " +
                                              std::string(c.streaming ? "Ymodem-G" : "Ymodem")),
        1);
  }
}

// A stray end of file where a block was due, in a file that comes short
// of its length: the stray one and the true end are each asked again.
TEST(YmodemReceive, EachEndShortOfTheLengthMustComeTwice) {
  ScriptedSender sender({{"a.bin", bytes_of(5000, 'a'), 9000}}, {.replaced = {{2, "\x04"}}});
  const YmodemBatch batch = receive_ymodem_batch(sender, false);
  EXPECT_TRUE(batch.ended_well);
  ASSERT_EQ(batch.files.size(), 1u);
  EXPECT_FALSE(batch.files[0].whole);
  EXPECT_EQ(batch.files[0].bytes, 5120);
  EXPECT_TRUE(sender.kept().at("a.bin") == bytes_of(5000, 'a') + std::string(120, '\x1a'));
  EXPECT_EQ(std::ranges::count(sender.written(), '\x15'), 2);
}

// Ymodem-G cannot send a block again: whatever the line does to one ends
// the batch, and the file, sent without a length, is not credited however
// its bytes read (here every one an EOT). A block that comes twice is no
// lost answer either: none is given.
TEST(YmodemReceive, AnyDamageToAStreamedBlockCancelsTheBatch) {
  const std::string contents(5000, '\x04');
  const std::string bad_block =
      "a bad block in \"eots.bin\", which Ymodem-G cannot send again; the batch is cancelled";
  const std::pair<Quirks, std::string> damages[] = {
      {{.bad_blocks = {3}}, bad_block},
      {{.damaged = {{3, Damage::kCut}}}, bad_block},
      {{.damaged = {{3, Damage::kStartAsShort}}}, bad_block},
      {{.damaged = {{3, Damage::kStartGarbled}}}, bad_block},
      {{.replaced = {{3, "x"}}}, bad_block},
      {{.replaced = {{3, block(2, contents.substr(1024, 1024), 1024)}}},
       "block 2 came where block 3 was due; the batch is cancelled"},
      // A header within the file: no lost answer after its first block.
      {{.replaced = {{3, block(0, header_data({"eots.bin", contents, -1}), 128)}}},
       "block 0 came where block 3 was due; the batch is cancelled"},
  };
  for (const auto& [quirks, message] : damages) {
    SCOPED_TRACE(message);
    ScriptedSender sender({{"eots.bin", contents, -1}}, quirks);
    const YmodemBatch batch = receive_ymodem_batch(sender, true);
    EXPECT_FALSE(batch.ended_well);
    EXPECT_EQ(batch.stop, posix::RelayStop::kNone);
    ASSERT_EQ(batch.files.size(), 1u);
    EXPECT_FALSE(batch.files[0].whole);
    EXPECT_EQ(batch.files[0].bytes, 2048);
    EXPECT_TRUE(sender.files_ended());
    EXPECT_TRUE(said(sender, message)) << ::testing::PrintToString(sender.said());
    // The header's answer is the only one.
    EXPECT_EQ(std::ranges::count(sender.written(), '\x06'), 1);
  }
}

// A file's rate is its bytes over the time from its header to its end,
// whatever came before it; one that takes no time counts a millisecond.
TEST(YmodemReceive, AFilesRateRunsFromItsHeaderToItsEnd) {
  const std::vector<SentFile> files = {{"a.bin", bytes_of(10240, 'a')},
                                       {"b.bin", bytes_of(10240, 'b')}};
  for (const bool streaming : {true, false}) {
    SCOPED_TRACE(streaming ? "G" : "C");
    // The sender lets the asks of fifteen seconds pass before the second.
    ScriptedSender sender(files, {.slow_asks = 5, .line_rate = 1000});
    const YmodemBatch batch = receive_ymodem_batch(sender, streaming);
    expect_all_whole(batch, sender, files);
    for (const YmodemFile& file : batch.files) {
      // Below the line's rate by the blocks' framing.
      EXPECT_GT(file.cps, 980) << file.name;
      EXPECT_LE(file.cps, 1000) << file.name;
    }
    ScriptedSender at_once(files, {});
    const YmodemBatch instant = receive_ymodem_batch(at_once, streaming);
    expect_all_whole(instant, at_once, files);
    EXPECT_EQ(instant.files[0].cps, 10240 * 1000);
  }
}

// The file must be as long as its header says; without a length it is
// every block, padding and all.
TEST(YmodemReceive, AFileLongerOrShorterThanItsHeaderSaysIsNotWhole) {
  struct Case {
    std::size_t sent;
    long long announced;
    bool whole;
    long long kept;
    std::string message;
  };
  const Case cases[] = {
      {5000, 1000, false, 1000, "\"a.bin\" went on past the 1000 bytes its header announced"},
      // The padding of the last block cannot be told from the file.
      {5000, 9000, false, 5120,
       "\"a.bin\" ended after 5120 of the 9000 bytes its header announced"},
      {5000, -1, true, 5120, ""},
      {5000, 0, false, 0, "\"a.bin\" went on past the 0 bytes its header announced"},
      // No block at all, only the end.
      {0, 100, false, 0, "\"a.bin\" ended after 0 of the 100 bytes its header announced"},
  };
  for (const bool streaming : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.sent) + " sent, " + std::to_string(c.announced) +
                   (streaming ? " announced, G" : " announced, C"));
      ScriptedSender sender({{"a.bin", bytes_of(c.sent, 'a'), c.announced}, {"b.bin", "b"}}, {});
      const YmodemBatch batch = receive_ymodem_batch(sender, streaming);
      EXPECT_TRUE(batch.ended_well);
      ASSERT_EQ(batch.files.size(), 2u);
      EXPECT_EQ(batch.files[0].whole, c.whole);
      EXPECT_EQ(batch.files[0].bytes, c.kept);
      EXPECT_EQ(batch.files[0].length, c.announced);
      EXPECT_TRUE(batch.files[1].whole);
      // Answered, an end that comes short of the length must come twice:
      // a byte of noise could have looked like it.
      const bool short_end = !streaming && c.announced > c.kept;
      EXPECT_EQ(std::count(sender.written().begin(), sender.written().end(), '\x15'),
                short_end ? 1 : 0);
      // At once: nothing waited for.
      EXPECT_EQ(sender.waited_answers(), std::vector<Answer>{});
      EXPECT_EQ(batch.files[0].retries, 0);
      EXPECT_TRUE(sender.files_ended());
      if (!c.message.empty()) {
        EXPECT_TRUE(said(sender, c.message)) << sender.said().size();
      }
    }
  }
}

// A name that would climb out of the receive directory ends the batch
// before any of its bytes are kept; so does one too long for block 0, which
// lrzsz's sb cuts at the block's end with no NUL and no length after it
// (kept, it was the padding of its last block under a cut name).
TEST(YmodemReceive, ANameThatReachesOutOrWasCutIsRefused) {
  for (const std::string& name :
       {std::string("/etc/passwd"), std::string("../up.txt"), std::string("a/../../b"),
        std::string(".."), std::string(200, 'n')}) {
    ScriptedSender sender({{"first.txt", "1"}, {name, "2"}}, {});
    const YmodemBatch batch = receive_ymodem_batch(sender, true);
    EXPECT_FALSE(batch.ended_well);
    ASSERT_EQ(batch.files.size(), 2u);
    EXPECT_TRUE(batch.files[0].whole);
    EXPECT_FALSE(batch.files[1].whole);
    EXPECT_EQ(batch.files[1].kept_as, "");
    EXPECT_EQ(sender.kept().size(), 1u);
    EXPECT_TRUE(sender.written().ends_with(kCancel));
  }
}

// A sender that never answers: the idle limit of the line ends the wait.
TEST(YmodemReceive, ASilentSenderIsLeftAtTheIdleLimit) {
  ScriptedSender sender({}, {.silent = true});
  const YmodemBatch batch = receive_ymodem_batch(sender, false);
  EXPECT_EQ(batch.stop, posix::RelayStop::kIdle);
  EXPECT_FALSE(batch.ended_well);
  EXPECT_TRUE(batch.files.empty());
  EXPECT_EQ(sender.written().find_first_not_of('C'), std::string::npos) << sender.written();
}

}  // namespace
}  // namespace dsz
