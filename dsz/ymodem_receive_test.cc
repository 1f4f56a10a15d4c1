#include "dsz/ymodem_receive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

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

// What the sender does besides the protocol.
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

// A Ymodem batch sender that answers what the receiver writes, on a clock
// of its own: time passes only while the receiver waits for bytes.
class ScriptedSender : public YmodemLink {
 public:
  ScriptedSender(std::vector<SentFile> files, Quirks quirks)
      : files_(std::move(files)), quirks_(std::move(quirks)) {}

  LineRead read(milliseconds wait) override {
    if (line_.empty()) {
      clock_ += wait;
      if (clock_ - last_byte_ >= kIdle) {
        return {{}, posix::RelayStop::kIdle};
      }
      return {};
    }
    last_byte_ = clock_;
    LineRead read;
    read.bytes = std::move(line_);
    line_.clear();
    return read;
  }

  posix::RelayStop write(std::string_view bytes) override {
    written_ += bytes;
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
      return posix::RelayStop::kNone;
    }
    for (const char byte : bytes) {
      answer(byte);
    }
    return posix::RelayStop::kNone;
  }

  YmodemClock::time_point now() override { return YmodemClock::time_point{} + clock_; }

  Started start_file(const std::string& name) override {
    kept_[name];
    current_ = name;
    return {name, {}};
  }
  std::string write_file(std::string_view bytes) override {
    if (quirks_.disk_room && kept_[current_].size() + bytes.size() > *quirks_.disk_room) {
      return "No space left on device";
    }
    kept_[current_] += bytes;
    return {};
  }
  void end_file() override {}
  void say(const std::string& message) override { said_.push_back(message); }

  const std::string& written() const { return written_; }
  const std::vector<std::string>& said() const { return said_; }
  const std::map<std::string, std::string>& kept() const { return kept_; }
  bool finished() const { return state_ == State::kFinished; }
  bool gave_up() const { return state_ == State::kGaveUp; }
  int end_tries() const { return end_tries_; }

 private:
  static constexpr milliseconds kIdle{60000};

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
    std::string frame = block(static_cast<unsigned>(index + 1),
                              file.bytes.substr(index * file.block, file.block), file.block);
    const bool bad = quirks_.always_bad || std::erase(quirks_.bad_blocks, sent_blocks_) > 0;
    if (bad) {
      frame[40] ^= 0x10;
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
      send_block(next_block_);
      return;
    }
    for (; next_block_ < block_count() && state_ != State::kFinished; ++next_block_) {
      send_block(next_block_);
    }
    if (state_ != State::kFinished) {
      line_ += '\x04';
      state_ = State::kEndSent;
    }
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
        } else if (byte == '\x15') {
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
  std::string line_;
  milliseconds clock_{0};
  milliseconds last_byte_{0};
  std::string written_;
  std::vector<std::string> said_;
  std::map<std::string, std::string> kept_;
  std::string current_;
};

std::string bytes_of(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t index = 0; index < size; ++index) {
    bytes[index] = static_cast<char>(static_cast<std::size_t>(seed) + index * 7 + index / 251);
  }
  return bytes;
}

bool said(const ScriptedSender& sender, const std::string& text) {
  for (const std::string& message : sender.said()) {
    if (message.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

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
}

// The batch ended early: its first file whole, the second cut after
// `kept` bytes.
void expect_second_cut(const YmodemBatch& batch, long long kept) {
  EXPECT_FALSE(batch.ended_well);
  ASSERT_EQ(batch.files.size(), 2u);
  EXPECT_TRUE(batch.files[0].whole);
  EXPECT_FALSE(batch.files[1].whole);
  EXPECT_EQ(batch.files[1].bytes, kept);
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

TEST(YmodemReceive, TheSendersCancelEndsTheBatchAndCutsItsFile) {
  const std::vector<SentFile> files = {{"first.bin", bytes_of(2048, 'a')},
                                       {"second.bin", bytes_of(10000, 'b')}};
  for (const bool streaming : {true, false}) {
    ScriptedSender sender(files, {.cancel_at_block = 5});
    const YmodemBatch batch = receive_ymodem_batch(sender, streaming);
    expect_second_cut(batch, 2048);
    EXPECT_TRUE(said(sender, "the sender cancelled the batch"));
    // It ends there, not at a limit, and a cut file is no short one.
    EXPECT_EQ(batch.stop, posix::RelayStop::kNone);
    EXPECT_FALSE(said(sender, "ended after"));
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
    expect_second_cut(batch, 2048);
    EXPECT_NE(sender.written().find(std::string(10, '\x18') + std::string(10, '\b')),
              std::string::npos);
    // The cancel outlasts every try of the sender to end its file.
    EXPECT_TRUE(sender.gave_up());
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
    ScriptedSender sender(files, {.always_bad = true});
    const YmodemBatch batch = receive_ymodem_batch(sender, false);
    EXPECT_FALSE(batch.ended_well);
    ASSERT_EQ(batch.files.size(), 1u);
    EXPECT_FALSE(batch.files[0].whole);
    EXPECT_EQ(batch.files[0].bytes, 0);
    EXPECT_TRUE(said(sender, "\"first.bin\" had 10 bad blocks in a row; the batch is cancelled"));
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
// cancel before any header, and a disk that takes no more.
TEST(YmodemReceive, ACancelBeforeAnyHeaderOrAFullDiskEndsTheBatch) {
  const std::vector<SentFile> files = {{"a.bin", bytes_of(5000, 'a')}};
  for (const bool streaming : {true, false}) {
    SCOPED_TRACE(streaming ? "G" : "C");
    {
      ScriptedSender sender(files, {.cancels_at_header = true});
      const YmodemBatch batch = receive_ymodem_batch(sender, streaming);
      EXPECT_FALSE(batch.ended_well);
      EXPECT_EQ(batch.stop, posix::RelayStop::kNone);
      EXPECT_TRUE(batch.files.empty());
      EXPECT_TRUE(said(sender, "the sender cancelled the batch"));
    }
    {
      ScriptedSender sender(files, {.disk_room = 3000});
      const YmodemBatch batch = receive_ymodem_batch(sender, streaming);
      EXPECT_FALSE(batch.ended_well);
      EXPECT_EQ(batch.stop, posix::RelayStop::kNone);
      ASSERT_EQ(batch.files.size(), 1u);
      EXPECT_FALSE(batch.files[0].whole);
      EXPECT_EQ(batch.files[0].bytes, 2048);
      EXPECT_TRUE(
          said(sender, "cannot write \"a.bin\": No space left on device; the batch is cancelled"));
    }
  }
}

// A sender that answers each cancel with its end of file again does not
// keep the receiver for ever.
TEST(YmodemReceive, ACancelEndsEvenWhenTheSenderNeverGivesUp) {
  const std::vector<SentFile> files = {{"a.bin", bytes_of(5000, 'a')}};
  ScriptedSender sender(files, {.bad_blocks = {2}, .never_gives_up = true});
  const YmodemBatch batch = receive_ymodem_batch(sender, true);
  EXPECT_FALSE(batch.ended_well);
  ASSERT_EQ(batch.files.size(), 1u);
  EXPECT_FALSE(batch.files[0].whole);
  EXPECT_FALSE(sender.gave_up());
  EXPECT_LT(sender.end_tries(), 100);
}

// A block sent again because its answer was lost is kept once.
TEST(YmodemReceive, ABlockSentTwiceIsKeptOnce) {
  const std::vector<SentFile> files = {{"a.bin", bytes_of(5000, 'a')}};
  ScriptedSender sender(files, {.repeats_blocks = true});
  expect_all_whole(receive_ymodem_batch(sender, false), sender, files);
}

// The file must be as long as its header says; without a length it is
// every block, padding and all.
TEST(YmodemReceive, AFileLongerOrShorterThanItsHeaderSaysIsNotWhole) {
  struct Case {
    long long announced;
    bool whole;
    long long kept;
    std::string message;
  };
  const Case cases[] = {
      {1000, false, 1000, "\"a.bin\" went on past the 1000 bytes its header announced"},
      // The padding of the last block cannot be told from the file.
      {9000, false, 5120, "\"a.bin\" ended after 5120 of the 9000 bytes its header announced"},
      {-1, true, 5120, ""},
  };
  for (const bool streaming : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.announced);
      ScriptedSender sender({{"a.bin", bytes_of(5000, 'a'), c.announced}, {"b.bin", "b"}}, {});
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
    EXPECT_TRUE(sender.written().ends_with(std::string(10, '\x18') + std::string(10, '\b')));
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
