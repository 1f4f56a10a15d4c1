#include "dsz/lrzsz_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dsz {
namespace {

// Lines lrzsz 0.12.21 wrote to standard error in real transfers (long runs
// of progress and retry lines shortened).
constexpr const char* kReceiveWhole =
    "rz waiting to receive.\r                                                                     "
    "\rReceiving: empty.bin\n"
    "\rBytes received:       0/      0   BPS:0                     \r\n"
    "\r                                                                     \rReceiving: "
    "one.bin.0\n"
    "\rBytes received:    1024/   1024   BPS:7938941                \r\n"
    "\r                                                                     \rReceiving: mid.bin\n"
    "\rBytes received:    1024/  20000   BPS:12521770 ETA 00:00  \rBytes received:   10240/  20000 "
    "  BPS:20520627 ETA 00:00  \rBytes received:   19456/  20000   BPS:33665172 ETA 00:00  \rBytes "
    "received:   20000/  20000   BPS:31547980                \r\n"
    "\r\n"
    "Transfer complete\n";

// The sender killed and the line hung up during the second file.
constexpr const char* kReceiveCut =
    "rz waiting to receive.\r                                                                     "
    "\rReceiving: one.bin\n"
    "\rBytes received:    1024/   1024   BPS:2646313                \r\n"
    "\r                                                                     \rReceiving: mid.bin\n"
    "\rBytes received:    1024/  20000   BPS:12521770 ETA 00:00  "
    "Retry 0: Got TIMEOUT\n"
    "Retry 0: TIMEOUT\n"
    "Retry 0: Got TIMEOUT\n"
    "\r\n"
    "rz: mid.bin removed.\r\n"
    "\r\n"
    "Transfer incomplete\n";

// Ymodem, with rb's block counters.
constexpr const char* kYmodemReceiveCut =
    "rb waiting to receive.\r                                                                     "
    "\rReceiving: one.bin\n"
    "Blocks received: 1\rBlocks received: 2\rBlocks received: -10\r"
    "\rBytes received:    1024/   1024   BPS:511                   \r\n"
    "\r                                                                     \rReceiving: five.bin\n"
    "Retry 0: TIMEOUT\n"
    "Retry 1: TIMEOUT\n"
    "Blocks received: -1\r\r\n"
    "rb: five.bin removed.\r\n"
    "\r\n"
    "Transfer incomplete\n";

constexpr const char* kSendWhole =
    "Sending: empty.bin\n"
    "\rBytes Sent:      0   BPS:0                               \n"
    "Sending: mid.bin\n"
    "\rBytes Sent:   1024/  20000   BPS:8058099  ETA 00:00  \rBytes Sent:   7168/  20000   "
    "BPS:26843545 ETA 00:00  \rBytes Sent:  20000   BPS:27280026                        \n"
    "\r\n"
    "Transfer complete\n";

// The receiver refused the first file; the second could not be opened.
constexpr const char* kSendSkippedAndMissing =
    "Sending: one.bin\n"
    "sz: skipped: one.bin\n"
    "sz: cannot open missing.bin: No such file or directory\n"
    "Sending: empty.bin\n"
    "\rBytes Sent:      0   BPS:0                               \n"
    "\r\n"
    "Transfer incomplete\n";

// The receiver killed: sz counted nearly all of the file into the line,
// but the receiver never confirmed it.
constexpr const char* kSendCut =
    "Sending: one.bin\n"
    "\rBytes Sent:   1024   BPS:414892                          \n"
    "Sending: mid.bin\n"
    "\rBytes Sent:   1024/  20000   BPS:3435973  ETA 00:00  \rBytes Sent:  19456/  20000   "
    "BPS:29082102 ETA 00:00  Retry 0: Got TIMEOUT\n"
    "\r\n"
    "Transfer incomplete\n";

// Ymodem's sender, which ends its batch with an empty name.
constexpr const char* kYmodemSendWhole =
    "Sending: one.bin\n"
    "\rYmodem sectors/kbytes sent:   0/ 0k\rYmodem sectors/kbytes sent:   8/ 1k\rBytes Sent:   "
    "1024 "
    "  BPS:510                             \n"
    "Sending: \n"
    "\rYmodem sectors/kbytes sent:   0/ 0k\r\n"
    "Transfer complete\n";

// The caller's first reply came while sz cleared its input: sz echoed what
// was left of it in front of its first announcement.
constexpr const char* kSendAfterNoise =
    "B0100000023be50Sending: f.bin\n"
    "\rBytes Sent:   1024/  16384   BPS:30427    ETA 00:00  \rBytes Sent:  16384   BPS:2312      "
    "                      \n"
    "\r\n"
    "Transfer complete\n";

// name, closed, skipped, removed, unreadable, bytes, total, cps, retries
struct Expected {
  std::string name;
  bool closed;
  bool skipped;
  bool removed;
  bool unreadable;
  long long bytes;
  long long total;
  long long cps;
  int retries;
};

void expect_files(const LrzszReport& report, const std::vector<Expected>& expected) {
  ASSERT_EQ(report.files.size(), expected.size());
  for (std::size_t index = 0; index < expected.size(); ++index) {
    const FileReport& file = report.files[index];
    const Expected& want = expected[index];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(file.name, want.name);
    EXPECT_EQ(file.closed, want.closed);
    EXPECT_EQ(file.skipped, want.skipped);
    EXPECT_EQ(file.removed, want.removed);
    EXPECT_EQ(file.unreadable, want.unreadable);
    EXPECT_EQ(file.bytes, want.bytes);
    EXPECT_EQ(file.total, want.total);
    EXPECT_EQ(file.cps, want.cps);
    EXPECT_EQ(file.retries, want.retries);
  }
}

TEST(LrzszReport, ReceiverClosesEveryFileOfAWholeTransfer) {
  const LrzszReport report = read_lrzsz_report(kReceiveWhole);
  EXPECT_TRUE(report.transfer_complete);
  expect_files(report, {{"empty.bin", true, false, false, false, 0, 0, 0, 0},
                        {"one.bin.0", true, false, false, false, 1024, 1024, 7938941, 0},
                        {"mid.bin", true, false, false, false, 20000, 20000, 31547980, 0}});
}

TEST(LrzszReport, ReceiverCutOffLeavesTheLastFileOpenAndRemoved) {
  const LrzszReport report = read_lrzsz_report(kReceiveCut);
  EXPECT_FALSE(report.transfer_complete);
  expect_files(report, {{"one.bin", true, false, false, false, 1024, 1024, 2646313, 0},
                        {"mid.bin", false, false, true, false, 1024, 20000, 12521770, 3}});
}

TEST(LrzszReport, YmodemReceiverCutOff) {
  const LrzszReport report = read_lrzsz_report(kYmodemReceiveCut);
  EXPECT_FALSE(report.transfer_complete);
  expect_files(report, {{"one.bin", true, false, false, false, 1024, 1024, 511, 0},
                        {"five.bin", false, false, true, false, 0, -1, 0, 2}});
}

TEST(LrzszReport, SenderClosesAFileOnlyWhenTheReceiverHasIt) {
  expect_files(read_lrzsz_report(kSendWhole),
               {{"empty.bin", true, false, false, false, 0, -1, 0, 0},
                {"mid.bin", true, false, false, false, 20000, 20000, 27280026, 0}});
  expect_files(read_lrzsz_report(kSendCut),
               {{"one.bin", true, false, false, false, 1024, -1, 414892, 0},
                {"mid.bin", false, false, false, false, 19456, 20000, 29082102, 1}});
}

TEST(LrzszReport, SenderSkippedAndUnreadableFilesKeepTheirPlaceInOrder) {
  const LrzszReport report = read_lrzsz_report(kSendSkippedAndMissing);
  EXPECT_FALSE(report.transfer_complete);
  expect_files(report, {{"one.bin", false, true, false, false, 0, -1, 0, 0},
                        {"missing.bin", false, false, false, true, 0, -1, 0, 0},
                        {"empty.bin", true, false, false, false, 0, -1, 0, 0}});
}

TEST(LrzszReport, NoiseEchoedBeforeAnAnnouncementIsNoPartOfIt) {
  expect_files(read_lrzsz_report(kSendAfterNoise),
               {{"f.bin", true, false, false, false, 16384, 16384, 2312, 0}});
  // A message of lrzsz's own that names a file is no noise.
  expect_files(read_lrzsz_report("sz: cannot open Sending: x: No such file or directory\n"),
               {{"Sending: x", false, false, false, true, 0, -1, 0, 0}});
}

TEST(LrzszReport, YmodemBatchEndIsNoFile) {
  const LrzszReport report = read_lrzsz_report(kYmodemSendWhole);
  EXPECT_TRUE(report.transfer_complete);
  expect_files(report, {{"one.bin", true, false, false, false, 1024, -1, 510, 0}});
}

TEST(LrzszReport, ExistingFileSkippedByTheReceiver) {
  const LrzszReport report = read_lrzsz_report(
      "rz waiting to receive.file exists, skipped: one.bin\nSkipped\n\r\nTransfer complete\n");
  expect_files(report, {{"one.bin", false, true, false, false, 0, -1, 0, 0}});
  // What follows the skip is no longer about that file.
  expect_files(read_lrzsz_report("file exists, skipped: one.bin\nRetry 0: TIMEOUT\n"
                                 "\rBytes received:    1024/   1024   BPS:1\r\n"),
               {{"one.bin", false, true, false, false, 0, -1, 0, 0}});
}

// A closed file stays closed; the reason lrzsz gives for an unopened file
// follows the last ": ", and what comes after it is about no file.
TEST(LrzszReport, LaterLinesKeepWhatIsSettled) {
  expect_files(read_lrzsz_report("Sending: one.bin\n"
                                 "\rBytes Sent:   1024   BPS:9                 \n"
                                 "\rBytes Sent:   1024/  1024   BPS:9 ETA 00:00\n"
                                 "sz: cannot open a: b.bin: No such file or directory\n"
                                 "Retry 0: TIMEOUT\n"),
               {{"one.bin", true, false, false, false, 1024, 1024, 9, 0},
                {"a: b.bin", false, false, false, true, 0, -1, 0, 0}});
}

// A known name with a line break in it may run to the very end of the output.
TEST(LrzszReport, AKnownNameMayEndTheOutput) {
  expect_files(read_lrzsz_report("Receiving: a\nb", {"a\nb"}),
               {{"a\nb", false, false, false, false, 0, -1, 0, 0}});
}

TEST(LrzszReport, BlockCountersAreToldApart) {
  struct Case {
    const char* line;
    bool counter;
  };
  const Case cases[] = {
      {"Blocks received: 157", true},
      {"Ymodem sectors/kbytes sent:   8/ 1k", true},
      {"Bytes received:    1024/   1024   BPS:511", false},
      {"Receiving: Blocks received: 1", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_block_counter(c.line), c.counter) << c.line;
  }
}

// lrzsz's output is read as it comes, in whatever pieces the pipe gives:
// the report is the one the whole output gives at once.
TEST(LrzszReportReader, ReadsInAnyPiecesWhatTheWholeOutputSays) {
  // A caller's name that holds a line break and a closing count of its own.
  const std::string hostile_name = "a\nBytes received:   9/   9   BPS:1";
  std::string long_run = "Sending: big.bin\n";
  for (int block = 1; block <= 2000; ++block) {
    long_run += "\rBytes Sent: " + std::to_string(block * 1024) + "/2048000   BPS:999 ETA 00:00  ";
  }
  long_run += "\rBytes Sent: 2048000   BPS:999   \n\r\nTransfer complete\n";
  const std::vector<std::string> outputs = {
      kReceiveWhole,
      kReceiveCut,
      kYmodemReceiveCut,
      kSendWhole,
      kSendSkippedAndMissing,
      kSendCut,
      kYmodemSendWhole,
      kSendAfterNoise,
      long_run,
      "rz waiting to receive.\rReceiving: " + hostile_name +
          "\n\rBytes received:       4/      4   BPS:4                \r\n\r\nTransfer complete\n",
  };
  const std::vector<std::string> known = {hostile_name, "one.bin"};
  for (const std::string& output : outputs) {
    const LrzszReport whole = read_lrzsz_report(output, known);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      SCOPED_TRACE(output.substr(0, 40) + " in pieces of " + std::to_string(piece));
      LrzszReportReader reader([&](std::string_view name) {
        return std::find(known.begin(), known.end(), name) != known.end();
      });
      for (std::size_t at = 0; at < output.size(); at += piece) {
        reader.take(std::string_view(output).substr(at, piece));
      }
      const LrzszReport report = reader.finish();
      EXPECT_EQ(report.transfer_complete, whole.transfer_complete);
      std::vector<Expected> expected;
      for (const FileReport& file : whole.files) {
        expected.push_back({file.name, file.closed, file.skipped, file.removed, file.unreadable,
                            file.bytes, file.total, file.cps, file.retries});
      }
      expect_files(report, expected);
    }
  }
  // The hostile name was read whole, with the count lrzsz printed after it.
  const LrzszReport hostile = read_lrzsz_report(outputs.back(), known);
  ASSERT_EQ(hostile.files.size(), 1u);
  EXPECT_EQ(hostile.files[0].name, hostile_name);
  EXPECT_EQ(hostile.files[0].bytes, 4);
  EXPECT_EQ(read_lrzsz_report(long_run).files.at(0).bytes, 2048000);
}

// A receiver's names are what lies in its directory when they are asked
// for: not before an announcement can be told apart.
TEST(LrzszReportReader, AsksForTheKnownNamesOnlyWhenAnAnnouncementIsRead) {
  const std::string name = "b\rRetry 0: TIMEOUT";
  std::vector<std::string> entries;
  std::vector<std::string> asked;
  LrzszReportReader reader([&](std::string_view candidate) {
    asked.emplace_back(candidate);
    return std::find(entries.begin(), entries.end(), candidate) != entries.end();
  });
  reader.take("rz waiting to receive.\rReceiving: " + name + "\n");
  EXPECT_TRUE(asked.empty());
  entries.push_back(name);  // lrzsz has made the file by now
  reader.take("\rBytes received:      7/      7   BPS:7                \r\n\r\n");
  const LrzszReport report = reader.finish();
  // The names up to each line break, the longest first, until one is known.
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), name);
  for (std::size_t i = 1; i < asked.size(); ++i) {
    EXPECT_GT(asked[i - 1].size(), asked[i].size());
  }
  ASSERT_EQ(report.files.size(), 1u);
  EXPECT_EQ(report.files[0].name, name);
  EXPECT_EQ(report.files[0].retries, 0) << "the name is no retry";
  EXPECT_TRUE(report.files[0].closed);
}

}  // namespace
}  // namespace dsz
