// The host of today: Maximus on Linux, one host process per telnet node, the
// nodes in one host directory, the protocol entry "Type Opus" started as
// `quentrax -T01 -B57600 QUENTR01.CTL` there. The control files are the
// host's, byte for byte, with the host's paths under the test's directory.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.h"
#include "tests/transfer/transfer_fixture.h"

namespace transfer_tests {
namespace {

using platform::read_whole_file;
using platform::write_whole_file;

const std::vector<CallerFile> kDownloads = {{"TESTDATA.ZIP", 300 * 1024}, {"NEWS.TXT", 2000}};
const std::vector<CallerFile> kUploads = {{"UPLOAD.ZIP", 100 * 1024}, {"README.TXT", 700}};

struct Node {
  std::string control = "QUENTR01.CTL";
  std::string line_end = "\n";  // Maximus writes LF alone
  bool files_bbs = true;        // a FilesBbs line after the Help line
  bool keyboard = false;        // a local session
};

class MaximusTest : public TransferTest {
 protected:
  MaximusTest() {
    for (const char* directory :
         {"log", "data/msgbase", "data/files/uncheck", "data/files/util", "Hlp"}) {
      fs::create_directories(host() / directory);
    }
    write_whole_file(bbs("data/files/util/files.bbs"), "TESTDATA.ZIP  Test data\n");
    write_whole_file(bbs("log/max.log"), "earlier entry\n");
    write_whole_file(host() / "FOSSIL.CAP", lines({"echo captured >> order.txt"}));
    make_files(host() / "data/files/util", kDownloads);
  }

  // A path of the host's tree, as the host writes it: absolute.
  std::string bbs(const std::string& relative) const { return (host() / relative).string(); }

  // The control file as Maximus writes it, then the body.
  void write_control(const Node& node, const std::vector<std::string>& body,
                     const std::string& system_log = "log/max.log",
                     const std::string& uploads = "data/files/uncheck/") const {
    std::vector<std::string> header;
    if (node.keyboard) {
      header = {"Keyboard"};
    } else {
      header = {"Port 1", "Baud 57600", "Modem 1 e100 3 80 e100"};
    }
    const std::vector<std::string> rest = {"Time 60",
                                           "Log " + bbs(system_log),
                                           "Messages " + bbs("data/msgbase/private"),
                                           "Uploads " + bbs(uploads),
                                           "Downloads " + bbs("data/files/util/"),
                                           "Help " + bbs("Hlp")};
    header.insert(header.end(), rest.begin(), rest.end());
    if (node.files_bbs) {
      header.push_back("FilesBbs " + bbs("data/files/util/files.bbs"));
    }
    header.insert(header.end(), body.begin(), body.end());
    std::string text;
    for (const std::string& line : header) {
      text += line + node.line_end;
    }
    write_whole_file(host() / node.control, text);
  }

  std::vector<std::string> downloads_body() const {
    return {"Send " + bbs("data/files/util/TESTDATA.ZIP"),
            "Send " + bbs("data/files/util/NEWS.TXT")};
  }
  std::vector<std::string> upload_body() const { return {"Get " + bbs("data/files/uncheck/")}; }

  static std::vector<std::string> quentrax(const std::string& task, const std::string& control) {
    return {kQuentrax, "-T" + task, "-B57600", control};
  }

  std::string console(const std::string& name = "") const {
    return read_whole_file(output("host.out", name));
  }

  // How often the capture script ran.
  int captures() const {
    const std::string order = host_file("order.txt");
    int count = 0;
    for (auto at = order.find("captured"); at != std::string::npos;
         at = order.find("captured", at + 1)) {
      ++count;
    }
    return count;
  }

  std::string system_log() const { return read_whole_file(bbs("log/max.log")); }

  std::vector<std::string> sent_lines(const std::vector<CallerFile>& files) const {
    std::vector<std::string> sent;
    for (const CallerFile& file : files) {
      sent.push_back("Sent " + bbs("data/files/util/" + file.name) + " 1");
    }
    return sent;
  }
};

struct NodeCase {
  const char* name;
  Node node;
  const char* result_log;
};

void PrintTo(const NodeCase& c, std::ostream* out) {
  *out << c.name;
}

class MaximusNodeTest : public MaximusTest, public ::testing::WithParamInterface<NodeCase> {};

// Both files arrive whole; the host is told of both, in the order of the
// list; the work log reaches the system log.
TEST_P(MaximusNodeTest, DownloadOfTwoFilesCreditsBoth) {
  const NodeCase& c = GetParam();
  write_control(c.node, downloads_body());
  EXPECT_EQ(run({.caller = {"rz"}, .host = quentrax("01", c.node.control)}), 0) << host_errors();
  EXPECT_EQ(caller_status(), 0);
  expect_same_files(host() / "data/files/util", caller(), kDownloads);
  EXPECT_EQ(host_file(c.result_log), lines(sent_lines(kDownloads))) << console();
  EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")),
            summary_of('z', bbs("data/files/util/"), kDownloads));
  EXPECT_EQ(system_log(), "earlier entry\n" + host_file("DSZWORK.LOG"));
  EXPECT_EQ(captures(), 1);
}

TEST_P(MaximusNodeTest, UploadIsReceivedAndCredited) {
  const NodeCase& c = GetParam();
  write_control(c.node, upload_body());
  make_files(caller(), kUploads);
  EXPECT_EQ(
      run({.caller = {"sz", "UPLOAD.ZIP", "README.TXT"}, .host = quentrax("01", c.node.control)}),
      0)
      << host_errors();
  EXPECT_EQ(caller_status(), 0);
  expect_same_files(caller(), host() / "data/files/uncheck", kUploads);
  EXPECT_EQ(host_file(c.result_log),
            lines({"Got " + bbs("data/files/uncheck/UPLOAD.ZIP") + " 102400",
                   "Got " + bbs("data/files/uncheck/README.TXT") + " 700"}))
      << console();
  EXPECT_EQ(system_log(), "earlier entry\n" + host_file("DSZWORK.LOG"));
}

INSTANTIATE_TEST_SUITE_P(
    Headers, MaximusNodeTest,
    ::testing::Values(
        NodeCase{"LfLineEnds", {}, "QUENTR01.LOG"},
        NodeCase{"CrLfWithoutFilesBbs", {.line_end = "\r\n", .files_bbs = false}, "QUENTR01.LOG"},
        NodeCase{"MixedCaseName", {.control = "Quentr01.Ctl"}, "Quentr01.Log"},
        NodeCase{"LowerCaseName", {.control = "quentr01.ctl"}, "quentr01.log"}),
    [](const ::testing::TestParamInfo<NodeCase>& param_info) {
      return std::string(param_info.param.name);
    });

// Nobody answers the send: dsz gives up at its limit, and nothing is
// credited.
TEST_F(MaximusTest, SendNobodyAnswersCreditsNothing) {
  write_control({}, downloads_body());
  EXPECT_EQ(run({.caller = {"sh", "-c", "cat >/dev/null"},
                 .host = quentrax("01", "QUENTR01.CTL"),
                 .environment = {"DSZLIMIT=3"}}),
            0)
      << host_errors();
  EXPECT_TRUE(fs::exists(host() / "QUENTR01.LOG"));
  EXPECT_EQ(host_file("QUENTR01.LOG"), "") << host_file("DSZWORK.LOG");
  EXPECT_EQ(captures(), 1);
}

// The line drops during the second file: only the first is credited.
TEST_F(MaximusTest, SendWhoseSecondFileFailsCreditsTheFirstOnly) {
  write_whole_file(bbs("data/files/util/NEWS.TXT"), random_bytes(5 * 1024 * 1024, 7));
  write_control({}, downloads_body());
  EXPECT_EQ(run({.caller = {"rz"},
                 .host = quentrax("01", "QUENTR01.CTL"),
                 .relay = {"--cut-after", "1500000"}}),
            0)
      << host_errors();
  EXPECT_EQ(host_file("QUENTR01.LOG"), lines({sent_lines(kDownloads).front()}))
      << host_file("DSZWORK.LOG");
  EXPECT_EQ(system_log(), "earlier entry\n" + host_file("DSZWORK.LOG"));
}

// Waits, within a bound, until the file holds the bytes.
bool becomes(const fs::path& file, const std::string& bytes) {
  for (int tries = 0; tries < 12'000; ++tries) {
    std::error_code error;
    if (fs::exists(file, error) && read_whole_file(file) == bytes) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Node 1 sends and holds the directory; node 2, started there meanwhile to
// receive, is refused: it touches none of the shared files, says why, and
// writes its own result log empty. Node 1 completes with its own files.
TEST_F(MaximusTest, SecondNodeInTheSameDirectoryIsRefusedAndChangesNothing) {
  write_control({}, downloads_body());
  write_control({.control = "QUENTR02.CTL"}, upload_body());
  make_files(caller("node2"), {{"PRIVATE.ZIP", 4096}});
  // Node 1's caller answers only once node 2 has had its go.
  const fs::path go = caller("node1") / "GO";
  const int node1 = start({.caller = {"sh", "-c",
                                      "i=0; while [ ! -e GO ] && [ $i -lt 6000 ]; do sleep 0.05; "
                                      "i=$((i+1)); done; exec rz"},
                           .host = quentrax("01", "QUENTR01.CTL"),
                           .name = "node1"});
  const std::string list =
      lines({bbs("data/files/util/TESTDATA.ZIP"), bbs("data/files/util/NEWS.TXT")});
  ASSERT_TRUE(becomes(host() / "@QUENTRA.LST", list)) << "node 1 never wrote its batch list";

  EXPECT_EQ(run({.caller = {"sz", "PRIVATE.ZIP"},
                 .host = quentrax("02", "QUENTR02.CTL"),
                 .name = "node2"}),
            0)
      << host_errors("node2");
  EXPECT_NE(console("node2").find("Another pass holds this directory: nothing is transferred.\r\n"
                                  "Each node needs a directory of its own (QUENTRAX and DSZLOG "
                                  "pointing into it).\r\n"),
            std::string::npos)
      << console("node2");
  EXPECT_TRUE(fs::exists(host() / "QUENTR02.LOG"));
  EXPECT_EQ(host_file("QUENTR02.LOG"), "");
  EXPECT_EQ(host_file("@QUENTRA.LST"), list);
  EXPECT_TRUE(fs::is_empty(host() / "data/files/uncheck"));
  EXPECT_EQ(captures(), 1) << "node 2's capture script";

  write_whole_file(go, "");
  EXPECT_EQ(finish(node1), 0) << host_errors("node1");
  expect_same_files(host() / "data/files/util", caller("node1"), kDownloads);
  EXPECT_FALSE(fs::exists(caller("node1") / "PRIVATE.ZIP"));
  EXPECT_EQ(host_file("QUENTR01.LOG"), lines(sent_lines(kDownloads)));
  EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")),
            summary_of('z', bbs("data/files/util/"), kDownloads));
  EXPECT_EQ(system_log(), "earlier entry\n" + host_file("DSZWORK.LOG"));
  EXPECT_EQ(host_file("QUENTR02.LOG"), "");
  EXPECT_EQ(captures(), 2);
}

// The caller hangs up in the middle of the second file: the line drops and
// the node's processes get SIGHUP. The pass still reports what arrived
// whole and appends the work log.
TEST_F(MaximusTest, HangupDuringAReceiveCreditsTheWholeFile) {
  write_control({}, upload_body());
  make_files(caller(), {{"ONE.BIN", 1024}, {"FIVE.BIN", 5 * 1024 * 1024}});
  EXPECT_EQ(run({.caller = {"sz", "ONE.BIN", "FIVE.BIN"},
                 .host = quentrax("01", "QUENTR01.CTL"),
                 .relay = kHangUpMidway}),
            0)
      << host_errors();
  const std::vector<std::string> summary = work_log_summary(host_file("DSZWORK.LOG"));
  ASSERT_EQ(summary.size(), 2u) << host_file("DSZWORK.LOG") << host_errors();
  EXPECT_EQ(summary[0], "Z 1024 " + bbs("data/files/uncheck/ONE.BIN"));
  EXPECT_EQ(summary[1].substr(0, 2), "L ");
  EXPECT_EQ(host_file("QUENTR01.LOG"),
            lines({"Got " + bbs("data/files/uncheck/ONE.BIN") + " 1024"}));
  EXPECT_FALSE(fs::exists(host() / "data/files/uncheck/FIVE.BIN"));
  EXPECT_EQ(system_log(), "earlier entry\n" + host_file("DSZWORK.LOG"));
  EXPECT_EQ(captures(), 1);
}

// Maximus on a lost carrier: SIGTERM to the pass, SIGKILL 250 ms later,
// and the result log read at once. The upload that arrived whole is
// already credited there.
TEST_F(MaximusTest, KilledAQuarterSecondAfterATermTheWholeFileIsCredited) {
  write_control({}, upload_body());
  make_files(caller(), {{"ONE.BIN", 1024}, {"FIVE.BIN", 5 * 1024 * 1024}});
  std::vector<std::string> relay = signal_midway(SIGTERM);
  relay.insert(relay.end(), {"--kill-after", "250"});
  run({.caller = {"sz", "ONE.BIN", "FIVE.BIN"},
       .host = quentrax("01", "QUENTR01.CTL"),
       .relay = relay});
  EXPECT_EQ(host_file("QUENTR01.LOG"),
            lines({"Got " + bbs("data/files/uncheck/ONE.BIN") + " 1024"}))
      << host_errors();
  EXPECT_TRUE(fs::exists(host() / "data/files/uncheck/ONE.BIN"));
}

// A path of exactly `length` bytes: the host directory, a directory named
// to fill it, and the last part.
std::string path_of_length(const fs::path& host, const std::string& first, const std::string& last,
                           std::size_t length) {
  const std::string start = (host / first).string();
  return start + std::string(length - start.size() - last.size(), 'x') + last;
}

// The system log path and the upload directory run to the end of their
// lines: the uploads land whole in their directory and are credited, the
// work log reaches its system log, and no command line is refused for its
// length.
TEST_F(MaximusTest, LongSystemLogPathAndUploadDirectoryAreTakenWhole) {
  const std::string log = path_of_length(host(), "logs-", "/max.log", 120);
  const std::string uploads = path_of_length(host(), "uncheck-", "/", 120);
  ASSERT_EQ(log.size(), 120u);
  ASSERT_EQ(uploads.size(), 120u);
  fs::create_directories(fs::path(log).parent_path());
  fs::create_directories(uploads);
  write_whole_file(log, "earlier entry\n");
  write_control({}, upload_body(), fs::relative(log, host()).string(),
                fs::relative(uploads, host()).string() + "/");
  make_files(caller(), kUploads);
  EXPECT_EQ(
      run({.caller = {"sz", "UPLOAD.ZIP", "README.TXT"}, .host = quentrax("01", "QUENTR01.CTL")}),
      0)
      << host_errors();
  expect_same_files(caller(), uploads, kUploads);
  EXPECT_EQ(read_whole_file(log), "earlier entry\n" + host_file("DSZWORK.LOG"));
  EXPECT_EQ(console().find(" in line "), std::string::npos) << console();
  // Both are credited, under the paths as the host gave them.
  EXPECT_EQ(host_file("QUENTR01.LOG"),
            lines({"Got " + uploads + "UPLOAD.ZIP 102400", "Got " + uploads + "README.TXT 700"}))
      << host_errors();
  EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")), summary_of('Z', uploads, kUploads));
  EXPECT_EQ(host_errors().find("cannot carry"), std::string::npos) << host_errors();
}

// Without DSZLOG dsz still writes its work log, in the current directory,
// and the upload is credited.
TEST_F(MaximusTest, UploadWithDszlogUnsetIsCredited) {
  write_control({}, upload_body());
  make_files(caller(), kUploads);
  EXPECT_EQ(run({.caller = {"sz", "UPLOAD.ZIP", "README.TXT"},
                 .host = quentrax("01", "QUENTR01.CTL"),
                 .environment = {"-DSZLOG"}}),
            0)
      << host_errors();
  expect_same_files(caller(), host() / "data/files/uncheck", kUploads);
  EXPECT_EQ(host_file("QUENTR01.LOG"),
            lines({"Got " + bbs("data/files/uncheck/UPLOAD.ZIP") + " 102400",
                   "Got " + bbs("data/files/uncheck/README.TXT") + " 700"}))
      << host_errors();
}

}  // namespace
}  // namespace transfer_tests
