// dsz's own Ymodem receiver against stock lrzsz sb on the caller's end of
// the line, with a line that loses, flips and rewrites bytes; and lrzsz's
// sb sending to lrzsz's rb in 1024-byte blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "tests/transfer/transfer_fixture.h"

namespace transfer_tests {
namespace {

using platform::read_whole_file;
using platform::write_whole_file;

constexpr char kAck = '\x06';
constexpr char kNak = '\x15';

// The caller's line stays up after dsz ends, as a real one does: sb must
// end by itself.
const std::vector<std::string> kKeepLine = {"--keep-line", "20"};

std::vector<std::string> with(std::vector<std::string> options,
                              const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// The caller's sb command for the files, by name.
std::vector<std::string> sb_sending(const std::vector<CallerFile>& files) {
  std::vector<std::string> command = {"sb"};
  for (const CallerFile& file : files) {
    command.push_back(file.name);
  }
  return command;
}

// The block sizes of the data blocks in what a Ymodem sender put on the
// line: the block after each end of file (EOT) is the next header.
std::vector<std::size_t> data_block_sizes(const std::string& line) {
  std::vector<std::size_t> sizes;
  bool header_due = true;
  for (std::size_t at = 0; at < line.size();) {
    const char start = line[at];
    if (start != '\x01' && start != '\x02') {
      header_due = header_due || start == '\x04';
      ++at;
      continue;
    }
    const std::size_t size = start == '\x01' ? 128 : 1024;
    if (!header_due) {
      sizes.push_back(size);
    }
    header_due = false;
    at += 3 + size + 2;
  }
  return sizes;
}

class YmodemReceiveTest : public TransferTest, public ::testing::WithParamInterface<bool> {
 protected:
  // dsz rb, with -g when the test is for Ymodem-G.
  std::vector<std::string> rb() const {
    return GetParam() ? dsz({"port", "1", "rb", "-g", "UPLOAD"})
                      : dsz({"port", "1", "rb", "UPLOAD"});
  }
  std::string answers() const { return root_.name("answers"); }

  std::vector<std::string> names_in_upload() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(host() / "UPLOAD")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The work log's lines, without their line ends.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    const std::string log = host_file("DSZWORK.LOG");
    for (std::size_t start = 0; start < log.size(); start = log.find('\n', start) + 1) {
      lines.push_back(log.substr(start, log.find('\r', start) - start));
    }
    return lines;
  }
};

// 0, 1, 1023, 1024, 1025 bytes, a mebibyte and sizes between: each file
// arrives whole and is logged with its length, its block size and its cps.
TEST_P(YmodemReceiveTest, ABatchOfTwentyFilesArrivesWhole) {
  std::vector<CallerFile> files = {
      {"f00.bin", 0},     {"f01.bin", 1},       {"f02.bin", 1023},  {"f03.bin", 1024},
      {"f04.bin", 1025},  {"f05.bin", 1 << 20}, {"f06.bin", 127},   {"f07.bin", 128},
      {"f08.bin", 129},   {"f09.bin", 2047},    {"f10.bin", 2048},  {"f11.bin", 2049},
      {"f12.bin", 10000}, {"f13.bin", 65536},   {"f14.bin", 3},     {"f15.bin", 896},
      {"f16.bin", 897},   {"f17.bin", 300000},  {"f18.bin", 40960}, {"f19.bin", 1 << 18}};
  make_files(caller(), files);
  EXPECT_EQ(run(sb_sending(files), rb(), with(kKeepLine, {"--record-outward", answers()})), 0)
      << host_errors();
  EXPECT_EQ(caller_status(), 0) << read_whole_file(output("caller.err"));
  expect_same_files(caller(), host() / "UPLOAD", files);
  EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")), summary_of('R', "UPLOAD/", files));
  const std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), files.size());
  // lrzsz's sb streams 1024-byte blocks when asked G; answered, and
  // without -k, it sends 128-byte blocks; a single byte always goes in one.
  EXPECT_EQ(lines[5].substr(45, 4), GetParam() ? "1024" : " 128") << lines[5];
  EXPECT_EQ(lines[1].substr(45, 4), " 128") << lines[1];
  EXPECT_NE(lines[5].substr(21, 5), "    0") << "no cps: " << lines[5];
  const std::string sent_back = read_whole_file(answers());
  if (GetParam()) {
    // One answer to each header and each end; sb may end before the one to
    // the batch's end reaches the line.
    const auto answered = std::count(sent_back.begin(), sent_back.end(), kAck);
    EXPECT_TRUE(answered == 2 * 20 || answered == 2 * 20 + 1) << answered;
  }
  EXPECT_EQ(std::count(sent_back.begin(), sent_back.end(), kNak), 0);
}

// The names a caller sends are what the header says, cut to their last
// part and made safe; two of one name in a batch are kept apart.
TEST_P(YmodemReceiveTest, NamesAreMadeSafeAndKeptApart) {
  for (const std::string name : {"read me.txt", ".hidden", "-rf", "a/same.txt", "b/same.txt"}) {
    fs::create_directories((caller() / name).parent_path());
    write_whole_file(caller() / name, name);
  }
  EXPECT_EQ(run({"sb", "-f", "read me.txt", ".hidden", "./-rf", "a/same.txt", "b/same.txt"}, rb(),
                kKeepLine),
            0)
      << host_errors();
  EXPECT_EQ(caller_status(), 0);
  EXPECT_EQ(
      work_log_summary(host_file("DSZWORK.LOG")),
      (std::vector<std::string>{"R 11 UPLOAD/read_me.txt", "R 7 UPLOAD/_hidden", "R 3 UPLOAD/_rf",
                                "R 10 UPLOAD/same.txt", "R 10 UPLOAD/same-1.txt"}));
  EXPECT_EQ(host_file("UPLOAD/same.txt"), "a/same.txt");
  EXPECT_EQ(host_file("UPLOAD/same-1.txt"), "b/same.txt");
  EXPECT_NE(host_errors().find("dsz: received \"read me.txt\" as UPLOAD/read_me.txt"),
            std::string::npos)
      << host_errors();
  EXPECT_NE(host_errors().find(std::string("dsz: receiving \"read me.txt\", 11 bytes by ") +
                               (GetParam() ? "Ymodem-G" : "Ymodem") + "\n"),
            std::string::npos)
      << host_errors();
}

// The line rewrites the first header's length: a file longer or shorter
// than it announces is logged as failed and not kept; the next one is.
TEST_P(YmodemReceiveTest, AFileWhoseHeaderLiesIsLoggedAsFailed) {
  const std::vector<CallerFile> files = {{"liar.bin", 5000}, {"true.bin", 3000}};
  make_files(caller(), files);
  for (const std::string length : {"1000", "9000"}) {
    SCOPED_TRACE(length);
    fs::remove(host() / "DSZWORK.LOG");
    fs::remove_all(host() / "UPLOAD");
    fs::create_directory(host() / "UPLOAD");
    EXPECT_EQ(run(sb_sending(files), rb(), with(kKeepLine, {"--header-length", length})), 1)
        << host_errors();
    EXPECT_GE(caller_status(), 0);
    const std::vector<std::string> summary = work_log_summary(host_file("DSZWORK.LOG"));
    ASSERT_EQ(summary.size(), 2u) << host_file("DSZWORK.LOG");
    EXPECT_EQ(summary[0].substr(0, 2), "E ");
    EXPECT_TRUE(summary[0].ends_with(" UPLOAD/liar.bin")) << summary[0];
    EXPECT_EQ(summary[1], "R 3000 UPLOAD/true.bin");
    EXPECT_EQ(names_in_upload(), std::vector<std::string>{"true.bin"});
    EXPECT_NE(host_errors().find("bytes its header announced"), std::string::npos) << host_errors();
  }
}

// One bit flipped on the line inside the second file's blocks.
TEST_P(YmodemReceiveTest, AFlippedByteEndsAStreamAndIsSentAgainWhenAnswered) {
  const std::vector<CallerFile> files = {{"first.bin", 3000}, {"second.bin", 64 * 1024}};
  make_files(caller(), files);
  EXPECT_EQ(run(sb_sending(files), rb(),
                with(kKeepLine, {"--flip-at", "20000", "--record-outward", answers()})),
            GetParam() ? 1 : 0)
      << host_errors();
  // Cancelled or not, sb ends by itself.
  EXPECT_GE(caller_status(), 0);
  const std::vector<std::string> summary = work_log_summary(host_file("DSZWORK.LOG"));
  ASSERT_EQ(summary.size(), 2u) << host_file("DSZWORK.LOG");
  EXPECT_EQ(summary[0], "R 3000 UPLOAD/first.bin");
  const std::string sent_back = read_whole_file(answers());
  if (GetParam()) {
    // Ymodem-G cannot send it again: the batch is cancelled, the cut file
    // removed.
    EXPECT_EQ(summary[1].substr(0, 2), "E ");
    EXPECT_TRUE(summary[1].ends_with(" UPLOAD/second.bin")) << summary[1];
    EXPECT_EQ(names_in_upload(), std::vector<std::string>{"first.bin"});
    EXPECT_NE(sent_back.find("\x18\x18"), std::string::npos) << sent_back.size();
    EXPECT_NE(host_errors().find("which Ymodem-G cannot send again; the batch is cancelled"),
              std::string::npos)
        << host_errors();
  } else {
    // One NAK, and the block comes again: one error in the log.
    EXPECT_EQ(std::count(sent_back.begin(), sent_back.end(), kNak), 1);
    EXPECT_EQ(summary[1], "R 65536 UPLOAD/second.bin");
    EXPECT_EQ(log_lines()[1].substr(31, 3), "  1") << log_lines()[1];
    expect_same_files(caller(), host() / "UPLOAD", files);
  }
}

// The transfer ends in the middle of the second file: the caller drops the
// line or hangs up a telnet node, the host stops dsz, or the caller falls
// silent. The whole file is credited, the cut one logged and removed.
TEST_P(YmodemReceiveTest, AnEndMidFileCreditsTheWholeFilesOnly) {
  struct Case {
    std::vector<std::string> relay;
    std::vector<std::string> environment;
    char letter;
    std::string message;
  };
  const Case cases[] = {
      {kCutMidway, {}, 'L', "dsz: the line was lost: rb was stopped"},
      // The hangup and the lost line race: either may stop it.
      {kHangUpMidway, {}, 'L', ": rb was "},
      {signal_midway(SIGTERM), {}, 'L', "dsz: stopped by signal 15: rb was ended"},
      {{"--stall-after", "2000000"}, {"DSZIDLE=2"}, 'E', "2 seconds: rb was stopped"},
  };
  const std::vector<CallerFile> files = {{"one.bin", 1024}, {"five.bin", 5 << 20}};
  make_files(caller(), files);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fs::remove(host() / "DSZWORK.LOG");
    fs::remove_all(host() / "UPLOAD");
    fs::create_directory(host() / "UPLOAD");
    EXPECT_EQ(run(LineRun{.caller = sb_sending(files),
                          .host = rb(),
                          .relay = c.relay,
                          .environment = c.environment}),
              1)
        << host_errors();
    const std::vector<std::string> summary = work_log_summary(host_file("DSZWORK.LOG"));
    ASSERT_EQ(summary.size(), 2u) << host_file("DSZWORK.LOG");
    EXPECT_EQ(summary[0], "R 1024 UPLOAD/one.bin");
    EXPECT_EQ(summary[1].substr(0, 2), std::string(1, c.letter) + " ");
    EXPECT_TRUE(summary[1].ends_with(" UPLOAD/five.bin")) << summary[1];
    EXPECT_EQ(names_in_upload(), std::vector<std::string>{"one.bin"});
    EXPECT_NE(host_errors().find(c.message), std::string::npos) << host_errors();
  }
}

INSTANTIATE_TEST_SUITE_P(StreamingAndAnswered, YmodemReceiveTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "YmodemG" : "Ymodem"; });

// dsz's sb hands lrzsz -k: a receiver that asks C gets 1024-byte blocks.
TEST_F(TransferTest, YmodemSendToAnAnsweringReceiverGoesIn1024ByteBlocks) {
  const std::vector<CallerFile> files = {{"five.bin", 5000}, {"large.bin", 256 * 1024}};
  make_files(host() / "FILES", files);
  const std::string line = root_.name("line");
  EXPECT_EQ(run({"rb"}, dsz({"port", "1", "sb", "FILES/five.bin", "FILES/large.bin"}),
                {"--record-outward", line}),
            0)
      << host_errors();
  EXPECT_EQ(caller_status(), 0);
  expect_same_files(host() / "FILES", caller(), files);
  EXPECT_EQ(data_block_sizes(read_whole_file(line)), std::vector<std::size_t>(5 + 256, 1024));
  EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")), summary_of('S', "FILES/", files));
}

}  // namespace
}  // namespace transfer_tests
