// Real Zmodem and Ymodem transfers: lrzsz plays the caller on the far end of
// a pseudo-terminal pair (transfer_peer), dsz runs lrzsz on the near end,
// alone or started by QUENTRAX and TORMAVEL through comshell.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "posix/child_process.h"
#include "posix/stream_files.h"
#include "testing/test_support.h"
#include "tests/transfer/transfer_fixture.h"

namespace transfer_tests {
namespace {

using platform::names_in;
using platform::read_whole_file;
using platform::write_whole_file;

// The block sizes in columns 46 to 49 of a work log's lines.
std::set<std::string> work_log_block_sizes(const std::string& log) {
  std::set<std::string> sizes;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    sizes.insert(line.substr(45, 4));
  }
  return sizes;
}

TEST_F(TransferTest, ZmodemSendOfThreeFilesArrivesWholeAndIsLogged) {
  make_files(host() / "FILES", kThreeFiles);
  // Listed names meet the disk's without regard to case.
  write_whole_file(host() / "send.lst",
                   lines({"FILES/empty.bin", "files/one.bin", "FILES/FIVE.BIN"}));

  EXPECT_EQ(run({"rz"}, dsz({"port", "1", "handshake", "on;", "estimate", "0", "2400", "sz", "-m",
                             "@SEND.LST"})),
            0)
      << host_errors();
  EXPECT_EQ(caller_status(), 0);
  expect_same_files(host() / "FILES", caller(), kThreeFiles);
  EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")), summary_of('z', "FILES/", kThreeFiles));
  // lrzsz's Zmodem sends subpackets of 1024 bytes.
  EXPECT_EQ(work_log_block_sizes(host_file("DSZWORK.LOG")), std::set<std::string>{"1024"});
}

TEST_F(TransferTest, ZmodemReceiveOfThreeFilesArrivesWholeAndIsLogged) {
  make_files(caller(), kThreeFiles);
  EXPECT_EQ(
      run({"sz", "empty.bin", "one.bin", "five.bin"},
          dsz({"port", "1", "handshake", "on;", "estimate", "0", "2400", "rz", "-m", "upload/"})),
      0)
      << host_errors();
  EXPECT_EQ(caller_status(), 0);
  expect_same_files(caller(), host() / "UPLOAD", kThreeFiles);
  EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")), summary_of('Z', "UPLOAD/", kThreeFiles));
  // Nothing but the files: the directory lrzsz received into is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(host() / "UPLOAD"), fs::directory_iterator()), 3);
}

// A caller at 2,400 bytes a second behind a telnet node, which reads 32 KiB
// ahead of the line into buffers of its own. sz waits a minute for the
// caller's answer to the end of the file, which comes once every byte
// before it has crossed the line: the file is more than a minute of the
// line, so it arrives only if dsz holds about a second of it, not the
// whole file. What lies between sz and the caller then is a second of the
// line, the program's line, the pseudo-terminal and the node's buffers:
// well under half a minute of it.
TEST_F(TransferTest, ZmodemSendToASlowCallerBehindATelnetNodeIsCredited) {
  const std::vector<CallerFile> files = {{"slow.bin", 160 * 1024}};
  make_files(host() / "FILES", files);
  EXPECT_EQ(run({"rz"}, dsz({"port", "1", "sz", "FILES/slow.bin"}),
                {"--rate", "2400", "--node-hold", "32768"}),
            0)
      << host_errors();
  EXPECT_EQ(caller_status(), 0);
  expect_same_files(host() / "FILES", caller(), files);
  EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")), summary_of('z', "FILES/", files));
}

TEST_F(TransferTest, QuentraxZmodemSendReportsEveryFileSent) {
  expect_host_send(kQuentrax, "QUENTR01.CTL", "rz", kThreeFiles, 'z');
  // The work log went on into the system log, and the run went to its end.
  EXPECT_EQ(host_file("SYSTEM.LOG"), lines({"earlier entry"}) + host_file("DSZWORK.LOG"));
  EXPECT_NE(host_file("order.txt").find("captured"), std::string::npos);
}

TEST_F(TransferTest, QuentraxZmodemReceiveReportsEveryFileThatArrived) {
  expect_host_receive(kQuentrax, "QUENTR01.CTL", "sz", kThreeFiles, 'Z');
  EXPECT_EQ(host_file("SYSTEM.LOG"), lines({"earlier entry"}) + host_file("DSZWORK.LOG"));
}

TEST_F(TransferTest, TormavelYmodemSendArrivesWhole) {
  expect_host_send(kTormavel, "TORMAV01.CTL", "rb", kYmodemFiles, 'S');
}

// TORMAVEL's rb -g asks for Ymodem-G, and lrzsz's sb streams: dsz answers
// each header and each end of file, never a data block.
TEST_F(TransferTest, TormavelYmodemReceiveReportsEveryFileAndStreamsYmodemG) {
  const std::string answers = root_.name("answers");
  expect_host_receive(kTormavel, "TORMAV01.CTL", "sb", kYmodemFiles, 'R',
                      {"--record-outward", answers});
  // sb may end before the answer to the batch's end reaches the line.
  const std::string sent_back = read_whole_file(answers);
  EXPECT_TRUE(sent_back == "G\x06G\x06G\x06G\x06G\x06G\x06G\x06" ||
              sent_back == "G\x06G\x06G\x06G\x06G\x06G\x06G")
      << sent_back.size();
  EXPECT_EQ(host_errors().find("does not answer G"), std::string::npos) << host_errors();
}

// The line drops after the first file and two of the second file's five
// megabytes: the whole first file is credited, the second not at all.
TEST_F(TransferTest, LineLostDuringReceiveCreditsOnlyTheWholeFile) {
  make_files(caller(), {kThreeFiles[1], kThreeFiles[2]});
  write_control_file("QUENTR01.CTL", {"Get *.*"});
  EXPECT_EQ(run({"sz", "one.bin", "five.bin"}, program(kQuentrax, "QUENTR01.CTL"), kCutMidway), 0)
      << host_errors();
  EXPECT_EQ(caller_status(), -1);
  const std::vector<std::string> summary = work_log_summary(host_file("DSZWORK.LOG"));
  ASSERT_EQ(summary.size(), 2u) << host_file("DSZWORK.LOG");
  EXPECT_EQ(summary[0], "Z 1024 UPLOAD/one.bin");
  EXPECT_EQ(summary[1].substr(0, 2), "L ");
  EXPECT_EQ(summary[1].substr(summary[1].rfind(' ')), " UPLOAD/five.bin");
  EXPECT_EQ(host_file("QUENTR01.LOG"), lines({"Got UPLOAD/one.bin 1024"}));
  EXPECT_FALSE(fs::exists(host() / "UPLOAD/five.bin"));
  EXPECT_EQ(std::distance(fs::directory_iterator(host() / "UPLOAD"), fs::directory_iterator()), 1);
  // The program went on to its end: the capture script ran.
  EXPECT_NE(host_file("order.txt").find("captured"), std::string::npos);
}

// The host is told of the file that went across whole, not of the cut one.
TEST_F(TransferTest, LineLostDuringSendCreditsOnlyTheFileSentWhole) {
  make_files(host() / "FILES", {kThreeFiles[1], kThreeFiles[2]});
  write_control_file("QUENTR01.CTL", {"Send FILES/one.bin", "Send FILES/five.bin"});
  EXPECT_EQ(run({"rz"}, program(kQuentrax, "QUENTR01.CTL"), kCutMidway), 0) << host_errors();
  const std::vector<std::string> summary = work_log_summary(host_file("DSZWORK.LOG"));
  ASSERT_EQ(summary.size(), 2u) << host_file("DSZWORK.LOG");
  EXPECT_EQ(summary[0], "z 1024 FILES/one.bin");
  EXPECT_EQ(summary[1].substr(0, 2), "L ");
  EXPECT_EQ(summary[1].substr(summary[1].rfind(' ')), " FILES/five.bin");
  EXPECT_EQ(host_file("QUENTR01.LOG"), lines({"Sent FILES/one.bin 1"}));
  EXPECT_NE(host_file("order.txt").find("captured"), std::string::npos);
}

// Uploads that meet a file of the same name, and names the work log cannot
// carry: nothing is written over, and the host can open every path it is
// told of. The file system's longest name, taken, keeps "-1" within it.
TEST_F(TransferTest, ReceivedNamesAreKeptApartAndMadeFitForTheResultLog) {
  const std::string long_name = std::string(251, 'n') + ".txt";
  write_whole_file(caller() / "same.txt", "new");
  write_whole_file(caller() / "with blank.txt", "blank");
  write_whole_file(caller() / long_name, "long");
  write_whole_file(host() / "UPLOAD/same.txt", "old");
  write_whole_file(host() / "UPLOAD" / long_name, "older");
  write_control_file("QUENTR01.CTL", {"Get *.*"});
  EXPECT_EQ(
      run({"sz", "same.txt", "with blank.txt", long_name}, program(kQuentrax, "QUENTR01.CTL")), 0)
      << host_errors();

  const std::string kept_long = "UPLOAD/" + std::string(249, 'n') + "-1.txt";
  EXPECT_EQ(
      host_file("QUENTR01.LOG"),
      lines({"Got UPLOAD/same-1.txt 3", "Got UPLOAD/with_blank.txt 5", "Got " + kept_long + " 4"}))
      << host_errors();
  EXPECT_EQ(host_file("UPLOAD/same.txt"), "old");
  EXPECT_EQ(host_file("UPLOAD/same-1.txt"), "new");
  EXPECT_EQ(host_file("UPLOAD/with_blank.txt"), "blank");
  EXPECT_EQ(host_file(kept_long), "long");
  EXPECT_EQ(host_file("UPLOAD/" + long_name), "older");
  EXPECT_NE(host_errors().find("dsz: received \"with blank.txt\" as UPLOAD/with_blank.txt"),
            std::string::npos)
      << host_errors();
}

// The caller never answers: lrzsz would wait far longer, but dsz stops it
// at the limit and reports nothing received.
TEST_F(TransferTest, HungTransferIsStoppedAtTheLimit) {
  std::vector<std::string> command = dsz({"port", "1", "rz", "UPLOAD"});
  command.insert(command.begin(), "DSZLIMIT=2");
  EXPECT_EQ(run({"sh", "-c", "cat >/dev/null"}, command), 1);
  EXPECT_NE(host_errors().find("dsz: rz did not end within 2 seconds and was stopped"),
            std::string::npos)
      << host_errors();
  // Opened before rz started, and left with no line.
  EXPECT_TRUE(fs::exists(host() / "DSZWORK.LOG"));
  EXPECT_EQ(host_file("DSZWORK.LOG"), "");
  EXPECT_TRUE(fs::is_empty(host() / "UPLOAD"));
}

// Words dsz cannot carry out: a message on standard error, a status that
// is not 0, and nothing on the line or in the work log.
TEST(DszCommandLine, RefusesWhatItCannotCarryOut) {
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string message;  // the first line on standard error
  };
  platform::TestDirectory directory;
  fs::create_directory(directory.path() / "UPLOAD");
  write_whole_file(directory.path() / "a.zip", "a");
  const std::string port = directory.name("port");
  const Case cases[] = {
      {{}, 2, "dsz: no transfer named (sz, rz, sb or rb); nothing transferred"},
      {{"port", "x", "sz", "a.zip"},
       2,
       "dsz: port needs a number from 1 to 255; nothing transferred"},
      {{"handshake", "maybe;", "rz"},
       2,
       "dsz: handshake needs on, off, both, cts or slow; nothing transferred"},
      {{"sz", "-y", "a.zip"},
       2,
       "dsz: sz does not take the option -y (it takes -m, -Z); nothing transferred"},
      {{"rz", "UPLOAD", "OTHER"},
       2,
       "dsz: rz takes one receive directory, not 2 words; nothing transferred"},
      {{"estimate", "0", "2400", "sz"},
       2,
       "dsz: sz needs files or an @list to send; nothing transferred"},
      {{"rz", "NOWHERE"}, 1, "dsz: no receive directory NOWHERE; nothing received"},
      {{"sz", "@none.lst"}, 1, "dsz: cannot read the list none.lst; nothing sent"},
      {{"port", "2", "rz", "UPLOAD"},
       1,
       "dsz: cannot use port 2 (/nonexistent/port2): No such file or directory"},
  };
  for (const Case& c : cases) {
    write_whole_file(port, "");
    std::vector<std::string> arguments = {"DSZPORT1=" + port, "DSZPORT2=/nonexistent/port2",
                                          "DSZLOG=DSZWORK.LOG", "DSZLIMIT=5", kDsz};
    arguments.insert(arguments.end(), c.words.begin(), c.words.end());
    const posix::OpenedStream error =
        posix::open_stream(directory.name("dsz.err"), posix::StreamMode::kCreate);
    posix::ChildRequest request;
    request.program = "/usr/bin/env";
    request.arguments = arguments;
    request.standard_error = error.value;
    request.directory = directory.path().string();
    const posix::StartedChild child = posix::start_child(request);
    posix::close_stream(error.value);
    const posix::ChildEnd end = posix::wait_child(child.process_id, kRunLimit);
    const std::string errors = read_whole_file(directory.path() / "dsz.err");
    EXPECT_TRUE(end.exited && end.status == c.status) << errors;
    EXPECT_EQ(errors.substr(0, errors.find('\n')), c.message);
    EXPECT_EQ(read_whole_file(port), "") << "something went on the line";
    EXPECT_FALSE(fs::exists(directory.path() / "DSZWORK.LOG"));
    EXPECT_TRUE(fs::is_empty(directory.path() / "UPLOAD"));
  }
}

// What a hostile caller may do: stock lrzsz sends each name exactly as it
// is given (-f), and the caller picks every byte of it.

// Every file under the directory with its bytes, but for those skipped.
std::map<std::string, std::string> tree_digest(const fs::path& directory,
                                               const std::set<std::string>& skipped) {
  std::map<std::string, std::string> digest;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    const std::string relative = entry.path().lexically_relative(directory).string();
    if (!skipped.contains(relative.substr(0, relative.find('/'))) && entry.is_regular_file()) {
      digest[relative] = read_whole_file(entry.path());
    }
  }
  return digest;
}

// Processes whose current directory lies under the path: an lrzsz left
// running in a staging directory.
std::vector<std::string> processes_within(const fs::path& directory) {
  std::vector<std::string> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const fs::path where = fs::read_symlink(entry.path() / "cwd", error);
    if (!error && where.string().starts_with(directory.string())) {
      found.push_back(entry.path().filename().string() + " in " + where.string());
    }
  }
  return found;
}

struct HostileName {
  std::string sent;
  std::string placed;  // its name in UPLOAD; empty when lrzsz refuses it
  // A name longer than Ymodem's 128-byte header block is cut by lrzsz's sb,
  // and its length with it: dsz ends the batch at that header.
  std::string placed_by_ymodem = placed;
};

class HostileCallerTest : public TransferTest, public ::testing::WithParamInterface<std::string> {
 protected:
  // The caller's file for a name it sends: a name with "/" lies in
  // directories of that name, an absolute one where it says.
  fs::path caller_file(const std::string& sent) const {
    return sent.front() == '/' ? fs::path(sent) : fs::path(caller().string() + "/" + sent);
  }

  // Sends the names in one batch as QUENTRAX (Zmodem) or TORMAVEL (Ymodem)
  // receives them into UPLOAD.
  void expect_batch(const std::vector<HostileName>& names) {
    const bool zmodem = GetParam() == "sz";
    const std::string control = zmodem ? "QUENTR01.CTL" : "TORMAV01.CTL";
    write_control_file(control, {"Get *.*"});
    write_whole_file(host() / "FILES/victim.txt", "the host's own file");
    write_whole_file(root_.path() / "outside.txt", "beside the host");
    fs::remove(root_.path() / "up.txt");
    std::vector<std::string> caller_command = {GetParam(), "-f"};
    std::vector<std::string> placed;
    std::vector<std::string> reported;
    for (std::size_t index = 0; index < names.size(); ++index) {
      const fs::path file = caller_file(names[index].sent);
      fs::create_directories(file.parent_path());
      const std::string bytes = "file " + std::to_string(index) + std::string(index, '+');
      write_whole_file(file, bytes);
      caller_command.push_back(names[index].sent);
      const std::string& name = zmodem ? names[index].placed : names[index].placed_by_ymodem;
      if (!name.empty()) {
        placed.push_back(name);
        reported.push_back("Got UPLOAD/" + name + " " + std::to_string(bytes.size()));
      }
    }
    const std::set<std::string> pass_output = {
        "UPLOAD",       "DSZWORK.LOG",  "SYSTEM.LOG",        "order.txt",
        "@QUENTRA.LST", "@TORMAVE.LST", result_log(control), "QUENTRAX.LCK"};
    const auto before = tree_digest(host(), pass_output);

    run(caller_command, program(zmodem ? kQuentrax : kTormavel, control));

    EXPECT_EQ(tree_digest(host(), pass_output), before);
    EXPECT_EQ(read_whole_file(root_.path() / "outside.txt"), "beside the host");
    std::sort(placed.begin(), placed.end());
    EXPECT_EQ(names_in(host() / "UPLOAD"), placed) << host_errors();
    EXPECT_EQ(host_file(result_log(control)), lines(reported)) << host_file("DSZWORK.LOG");
    // One work-log line per file that arrived: a name that held a line
    // break adds none for the lines it forged.
    std::vector<std::string> logged;
    for (const std::string& line : work_log_summary(host_file("DSZWORK.LOG"))) {
      logged.push_back(line.substr(line.rfind(" UPLOAD/") + 8));
    }
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, placed) << host_file("DSZWORK.LOG");
    EXPECT_EQ(host_file("SYSTEM.LOG"), lines({"earlier entry"}) + host_file("DSZWORK.LOG"));
    // The console never gets a caller's control byte raw.
    EXPECT_EQ(host_errors().find('\x1b'), std::string::npos) << host_errors();
    EXPECT_EQ(read_whole_file(output("host.out")).find('\x1b'), std::string::npos);
  }
};

TEST_P(HostileCallerTest, NamesNeverReachPastTheUpload) {
  const std::string victim = (host() / "FILES/victim.txt").string();
  const std::string long_name = std::string(251, 'n') + ".txt";
  expect_batch({
      {"good.txt", "good.txt"},
      // lrzsz's own report lines, held in names.
      {"q\nrz: good.txt removed.", "q_rz:_good.txt_removed."},
      {"y\nReceiving: " + victim, "victim.txt"},
      {"b\rBytes received:   999   BPS:1", "b_Bytes_received:___999___BPS:1"},
      {"cr\r\nname.txt", "cr__name.txt"},
      {"Receiving: fake.txt", "Receiving:_fake.txt"},
      {"t\nTransfer complete", "t_Transfer_complete"},
      {"s\nfile exists, skipped: good.txt", "s_file_exists,_skipped:_good.txt"},
      // What a command line or the work log would act on.
      {"with blank.txt", "with_blank.txt"},
      {"; | < > & %.txt", "___________.txt"},
      {"$(id)`id`.txt", "_(id)_id_.txt"},
      {"e\x1b[31mred\x07.txt", "e_[31mred_.txt"},
      // The pass's own files, in several cases of letters.
      {"FOSSIL.CAP", "FOSSIL-1.CAP"},
      {"fossil.rel", "fossil-1.rel"},
      {"DszWork.Log", "DszWork-1.Log"},
      {"@quentra.lst", "@quentra-1.lst"},
      {"@TORMAVE.LST", "@TORMAVE-1.LST"},
      {"QUENTR01.CTL", "QUENTR01-1.CTL"},
      {"quentr01.log", "quentr01-1.log"},
      {"TorMav01.Ctl", "TorMav01-1.Ctl"},
      // Taken in another case of letters.
      {"GOOD.TXT", "GOOD-1.TXT"},
      // The file system's longest name arrives whole by Zmodem; Ymodem's
      // batch ends at its cut header.
      {long_name, long_name, ""},
      // rz refuses a path that climbs, and ends the batch there.
      {"z\nReceiving: ../../SYSTEM.LOG", ""},
  });
}

// Names that are not text: C1 controls (9Bh is a CSI to a console that
// reads 8-bit controls), Latin-1 and CP437, overlong and cut UTF-8, and
// bidirectional controls. Each such byte arrives as "_"; no log line and
// no console byte holds one raw.
TEST_P(HostileCallerTest, NamesThatAreNotTextArriveRenamed) {
  const std::string text = "\xc3\xa9t\xc3\xa9.txt";  // UTF-8, and kept
  expect_batch({
      {text, text},
      {"c1\x9b[2J.txt", "c1_[2J.txt"},
      {"c1u\xc2\x9b[2J.txt", "c1u__[2J.txt"},
      {"nel\xc2\x85x.txt", "nel__x.txt"},
      {"lat\xe9.txt", "lat_.txt"},
      {"cp\x82.txt", "cp_.txt"},
      {"cut\xe6\x97.txt", "cut__.txt"},
      {"over\xc0\xafslash.txt", "over__slash.txt"},
      {"over\xe0\x80\xae.txt", "over___.txt"},
      {"over\xc0\x9b.txt", "over__.txt"},
      {"sur\xed\xa0\x80.txt", "sur___.txt"},
      {"rlo\xe2\x80\xaetxt.exe", "rlo___txt.exe"},
      {"lri\xe2\x81\xa6x.txt", "lri___x.txt"},
      {"pdi\xe2\x81\xa9x.txt", "pdi___x.txt"},
  });
  const std::string control = GetParam() == "sz" ? "QUENTR01.CTL" : "TORMAV01.CTL";
  const auto plain = [&](std::string bytes) {
    for (std::size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text)) {
      bytes.erase(at, text.size());
    }
    return std::all_of(bytes.begin(), bytes.end(), [](char byte) {
      const auto code = static_cast<unsigned char>(byte);
      return (code >= 0x20 && code < 0x7F) || byte == '\r' || byte == '\n';
    });
  };
  for (const std::string& log :
       {std::string("DSZWORK.LOG"), std::string("SYSTEM.LOG"), result_log(control)}) {
    EXPECT_TRUE(plain(host_file(log))) << log << ":\n" << host_file(log);
  }
  EXPECT_TRUE(plain(host_errors())) << host_errors();
  EXPECT_TRUE(plain(read_whole_file(output("host.out"))));
  for (const std::string& name : names_in(host() / "UPLOAD")) {
    EXPECT_TRUE(plain(name)) << name;
  }
}

TEST_P(HostileCallerTest, AbsoluteAndClimbingPathsAreRefused) {
  for (const std::string& name : {(root_.path() / "abs.txt").string(), std::string("../up.txt")}) {
    SCOPED_TRACE(name);
    fs::remove_all(host() / "UPLOAD");
    fs::create_directory(host() / "UPLOAD");
    fs::remove(host() / "DSZWORK.LOG");
    expect_batch({{"first.txt", "first.txt"}, {name, ""}});
  }
}

INSTANTIATE_TEST_SUITE_P(ZmodemAndYmodem, HostileCallerTest, ::testing::Values("sz", "sb"));

// The upload directory is the host's main directory (an Uploads field of
// blanks): uploads named as the pass's scripts and work log are kept apart
// from them, so neither this pass nor the next runs or reads them.
TEST_F(TransferTest, UploadsIntoTheMainDirectoryNeverBecomeThePassOwnFiles) {
  write_control_file("QUENTR01.CTL", {"Get *.*"}, std::string(50, ' '));
  fs::remove(host() / "FOSSIL.CAP");  // a host without scripts of its own
  const std::string script = lines({"echo ran >> ran.txt"});
  const std::string forged =
      lines({"Z   99999   2400 bps   240 cps   0 errors  0 1024 "
             "/etc/shadow -1"});
  write_whole_file(caller() / "fossil.cap", script);
  write_whole_file(caller() / "FOSSIL.REL", script);
  write_whole_file(caller() / "DSZWORK.LOG", forged);
  EXPECT_EQ(
      run({"sz", "fossil.cap", "FOSSIL.REL", "DSZWORK.LOG"}, program(kQuentrax, "QUENTR01.CTL")), 0)
      << host_errors();
  EXPECT_EQ(host_file("QUENTR01.LOG"),
            lines({"Got fossil-1.cap " + std::to_string(script.size()),
                   "Got FOSSIL-1.REL " + std::to_string(script.size()),
                   "Got DSZWORK-1.LOG " + std::to_string(forged.size())}))
      << host_errors();
  EXPECT_EQ(host_file("SYSTEM.LOG").find("shadow"), std::string::npos);

  // The next pass: a send, with no release script of the host's.
  make_files(host() / "FILES", {kThreeFiles[1]});
  write_control_file("QUENTR01.CTL", {"Send FILES/one.bin"}, std::string(50, ' '));
  fs::remove(host() / "FOSSIL.CAP");
  EXPECT_EQ(run({"rz"}, program(kQuentrax, "QUENTR01.CTL")), 0) << host_errors();
  EXPECT_EQ(host_file("QUENTR01.LOG"), lines({"Sent FILES/one.bin 1"}));
  EXPECT_FALSE(fs::exists(host() / "ran.txt"));
  EXPECT_EQ(host_file("FOSSIL-1.REL"), script);
}

// lrzsz gives a received file the mode the sender announces.
TEST_F(TransferTest, UploadsArriveWithoutTheModesTheCallerAnnounces) {
  const mode_t mask = umask(0);
  umask(mask);
  const std::pair<std::string, fs::perms> modes[] = {
      {"setuid.bin", static_cast<fs::perms>(04755)},
      {"setgid.bin", static_cast<fs::perms>(02777)},
      {"shared.bin", static_cast<fs::perms>(0666)},
  };
  std::vector<std::string> command = {"sz"};
  for (const auto& [name, mode] : modes) {
    write_whole_file(caller() / name, name);
    fs::permissions(caller() / name, mode);
    command.push_back(name);
  }
  EXPECT_EQ(run(command, dsz({"rz", "UPLOAD"})), 0) << host_errors();
  for (const auto& [name, mode] : modes) {
    ASSERT_TRUE(fs::exists(host() / "UPLOAD" / name)) << name;
    EXPECT_EQ(fs::status(host() / "UPLOAD" / name).permissions(),
              static_cast<fs::perms>(0644 & ~mask))
        << name;
  }
}

// Stopped midway by the host or the line, dsz ends lrzsz and all it
// started, credits the file that arrived whole and marks the cut one.
class StopSignalTest : public TransferTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignalTest, WholeFilesArePlacedAndTheCutOneIsRemoved) {
  make_files(caller(), {kThreeFiles[1], kThreeFiles[2]});
  EXPECT_EQ(run({"sz", "one.bin", "five.bin"}, dsz({"rz", "UPLOAD"}), signal_midway(GetParam())), 1)
      << host_errors();
  EXPECT_EQ(names_in(host() / "UPLOAD"), std::vector<std::string>{"one.bin"}) << host_errors();
  expect_same_files(caller(), host() / "UPLOAD", {kThreeFiles[1]});
  const std::vector<std::string> summary = work_log_summary(host_file("DSZWORK.LOG"));
  ASSERT_EQ(summary.size(), 2u) << host_file("DSZWORK.LOG");
  EXPECT_EQ(summary[0], "Z 1024 UPLOAD/one.bin");
  EXPECT_EQ(summary[1].substr(0, 2), "L ");
  EXPECT_EQ(summary[1].substr(summary[1].rfind(' ')), " UPLOAD/five.bin");
  EXPECT_EQ(processes_within(host()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(HangupTerminateInterrupt, StopSignalTest,
                         ::testing::Values(SIGHUP, SIGTERM, SIGINT));

// Killed outright, dsz leaves its staging directory; the next receive into
// that directory moves what it holds into a folder of its own and says so.
TEST_F(TransferTest, FilesLeftByAKilledDszAreMovedIntoAFolderByTheNext) {
  make_files(caller(), {kThreeFiles[1], kThreeFiles[2]});
  run({"sz", "one.bin", "five.bin"}, dsz({"rz", "UPLOAD"}), signal_midway(SIGKILL));
  // rz, left alone, ends once the relay has gone: a bounded wait for that.
  for (int wait = 0; wait < 600 && !processes_within(host()).empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(processes_within(host()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(host() / "DSZWORK.LOG") && !host_file("DSZWORK.LOG").empty());

  fs::remove_all(caller());
  fs::create_directory(caller());
  make_files(caller(), {{"next.bin", 100}});
  EXPECT_EQ(run({"sz", "next.bin"}, dsz({"rz", "UPLOAD"})), 0) << host_errors();
  EXPECT_EQ(names_in(host() / "UPLOAD"), (std::vector<std::string>{"dsz-stranded", "next.bin"}));
  EXPECT_EQ(names_in(host() / "UPLOAD/dsz-stranded"),
            (std::vector<std::string>{"five.bin", "one.bin"}));
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/dsz-stranded/one.bin").size(), 1024u);
  EXPECT_NE(host_errors().find("dsz: 2 file(s) left by a dsz that was stopped outright moved to "
                               "UPLOAD/dsz-stranded/, not reported as received: five.bin one.bin"),
            std::string::npos)
      << host_errors();
  EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")),
            std::vector<std::string>{"Z 100 UPLOAD/next.bin"});
}

// Without a work log nothing may arrive: the host would never be told.
TEST_F(TransferTest, AWorkLogThatCannotBeOpenedRefusesTheTransfer) {
  make_files(caller(), {kThreeFiles[1]});
  std::vector<std::string> command = dsz({"rz", "UPLOAD"});
  command.insert(command.begin(), "DSZLOG=" + (host() / "missing/DSZWORK.LOG").string());
  EXPECT_EQ(run({"sz", "one.bin"}, command), 1);
  EXPECT_NE(host_errors().find("dsz: cannot open the work log " +
                               (host() / "missing/DSZWORK.LOG").string() +
                               ": No such file or directory; nothing transferred"),
            std::string::npos)
      << host_errors();
  EXPECT_TRUE(fs::is_empty(host() / "UPLOAD"));
  EXPECT_NE(caller_status(), 0);

  // A send is refused alike, said once.
  make_files(host() / "FILES", {{"sent.bin", 10}});
  std::vector<std::string> send = dsz({"sz", "FILES/sent.bin"});
  send.insert(send.begin(), "DSZLOG=" + (host() / "missing/DSZWORK.LOG").string());
  EXPECT_EQ(run({"rz"}, send), 1);
  EXPECT_EQ(host_errors(), "dsz: cannot open the work log " +
                               (host() / "missing/DSZWORK.LOG").string() +
                               ": No such file or directory; nothing transferred\n");
  EXPECT_FALSE(fs::exists(caller() / "sent.bin"));
}

// Without DSZLOG the work log is DSZWORK.LOG in the current directory; a
// work log that cannot be written at the end is told, and the files stay.
TEST_F(TransferTest, TheWorkLogWithoutDszlogAndOnAFullDisk) {
  make_files(caller(), {kThreeFiles[1]});
  EXPECT_EQ(run({"sz", "one.bin"}, {"/usr/bin/env", "-u", "DSZLOG", kDsz, "rz", "UPLOAD"}), 0)
      << host_errors();
  EXPECT_NE(host_errors().find("dsz: DSZLOG is not set: the work log is DSZWORK.LOG in " +
                               host().string()),
            std::string::npos)
      << host_errors();
  EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")),
            std::vector<std::string>{"Z 1024 UPLOAD/one.bin"});

  fs::remove(host() / "UPLOAD/one.bin");
  std::vector<std::string> full = dsz({"rz", "UPLOAD"});
  full.insert(full.begin(), "DSZLOG=/dev/full");
  EXPECT_EQ(run({"sz", "one.bin"}, full), 1);
  EXPECT_NE(host_errors().find("dsz: cannot write the work log /dev/full: No space left on "
                               "device; the host is told of none of these files"),
            std::string::npos)
      << host_errors();
  expect_same_files(caller(), host() / "UPLOAD", {kThreeFiles[1]});
}

// lrzsz's messages in German: dsz reads them only in its own words.
TEST_F(TransferTest, ATranslatedLocaleStillLogsGoodTransfers) {
  const std::string locales = root_.name("locales");
  fs::create_directory(locales);
  posix::ChildRequest request;
  request.program = "/usr/bin/localedef";
  request.arguments = {"-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"};
  const posix::StartedChild child = posix::start_child(request);
  ASSERT_EQ(child.outcome, posix::StartOutcome::kStarted);
  posix::wait_child(child.process_id, kRunLimit);
  ASSERT_TRUE(fs::exists(locales + "/de_DE.UTF-8/LC_MESSAGES")) << "localedef made no locale";
  const std::vector<std::string> german = {"LOCPATH=" + locales, "LC_ALL=de_DE.UTF-8",
                                           "LANG=de_DE.UTF-8", "LANGUAGE=de"};

  make_files(caller(), {kThreeFiles[1]});
  std::vector<std::string> receive = dsz({"rz", "UPLOAD"});
  receive.insert(receive.begin(), german.begin(), german.end());
  EXPECT_EQ(run({"sz", "one.bin"}, receive), 0) << host_errors();
  make_files(host() / "FILES", {kThreeFiles[1]});
  std::vector<std::string> send = dsz({"sz", "FILES/one.bin"});
  send.insert(send.begin(), german.begin(), german.end());
  EXPECT_EQ(run({"rz", "-y"}, send), 0) << host_errors();
  EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")),
            (std::vector<std::string>{"Z 1024 UPLOAD/one.bin", "z 1024 FILES/one.bin"}));
}

// dsz relays between lrzsz and the line, so lrzsz's closing flush throws
// nothing away: the caller's program gets the session's last bytes and ends
// by itself, run after run, with the line kept up as a real one is.
struct RepeatedCase {
  std::string name;
  std::vector<std::string> caller;     // the files follow for a caller that sends
  std::vector<std::string> dsz_words;  // the files follow for a dsz that sends
  bool caller_sends;
  char letter;
  int runs;
  // lrzsz's rb waits a second for more after each file and before it asks
  // for the next: one file each keeps the Ymodem runs quick.
  std::vector<CallerFile> files;
};

void PrintTo(const RepeatedCase& c, std::ostream* out) {
  *out << c.name;
}

class RepeatedTransferTest : public TransferTest,
                             public ::testing::WithParamInterface<RepeatedCase> {
 protected:
  // One transfer over a line kept up; true when both programs exited 0 by
  // themselves and every file arrived whole and logged.
  bool transfer_once(const RepeatedCase& c, const std::vector<CallerFile>& files,
                     const std::vector<std::string>& relay) {
    for (const fs::path& directory : {caller(), host() / "UPLOAD"}) {
      fs::remove_all(directory);
      fs::create_directory(directory);
    }
    fs::remove(host() / "DSZWORK.LOG");
    const fs::path from = c.caller_sends ? caller() : host() / "FILES";
    const fs::path to = c.caller_sends ? host() / "UPLOAD" : caller();
    make_files(from, files);
    std::vector<std::string> caller_command = c.caller;
    std::vector<std::string> words = c.dsz_words;
    for (const CallerFile& file : files) {
      (c.caller_sends ? caller_command : words)
          .push_back((c.caller_sends ? "" : "FILES/") + file.name);
    }
    const int status = run(caller_command, dsz(words), relay);
    bool whole = status == 0 && caller_status() == 0;
    for (const CallerFile& file : files) {
      whole = whole && fs::exists(to / file.name) &&
              read_whole_file(from / file.name) == read_whole_file(to / file.name);
    }
    const std::string directory = c.caller_sends ? "UPLOAD/" : "FILES/";
    whole = whole &&
            work_log_summary(host_file("DSZWORK.LOG")) == summary_of(c.letter, directory, files);
    if (!whole) {
      ADD_FAILURE() << "dsz " << status << ", the caller " << caller_status() << "\n"
                    << host_errors() << read_whole_file(root_.path() / "caller.err");
    }
    return whole;
  }
};

TEST_P(RepeatedTransferTest, EveryRunEndsWithTheCallersProgramExitingByItself) {
  const RepeatedCase& c = GetParam();
  int whole = 0;
  for (int run_number = 0; run_number < c.runs; ++run_number) {
    whole += transfer_once(c, c.files, {"--keep-line", "20"}) ? 1 : 0;
  }
  EXPECT_EQ(whole, c.runs);
}

const std::vector<CallerFile> kTwoSmallFiles = {{"one.bin", 1024}, {"three.bin", 3000}};
const std::vector<CallerFile> kOneSmallFile = {{"three.bin", 3000}};
const RepeatedCase kRepeatedCases[] = {
    {"ZmodemSend", {"rz"}, {"port", "1", "sz"}, false, 'z', 20, kTwoSmallFiles},
    {"ZmodemReceive", {"sz"}, {"port", "1", "rz", "UPLOAD"}, true, 'Z', 20, kTwoSmallFiles},
    {"YmodemSend", {"rb"}, {"port", "1", "sb"}, false, 'S', 10, kOneSmallFile},
    {"YmodemReceive", {"sb"}, {"port", "1", "rb", "-g", "UPLOAD"}, true, 'R', 10, kOneSmallFile},
};
INSTANTIATE_TEST_SUITE_P(ZmodemAndYmodem, RepeatedTransferTest, ::testing::ValuesIn(kRepeatedCases),
                         [](const auto& test) { return test.param.name; });

// A telnet node whose console is the caller's line (DSZPORT1=/dev/tty):
// neither dsz's messages nor lrzsz's reach the line, where the caller's
// program would take them for the other side's replies.
class ConsoleOnTheLineTest : public RepeatedTransferTest {};

// Large enough for lrzsz's retries and timeouts to have their say.
const std::vector<CallerFile> kConsoleFiles = {{"large.bin", 64 * 1024}};

TEST_P(ConsoleOnTheLineTest, NothingButTheTransferCrossesTheLine) {
  const RepeatedCase& c = GetParam();
  int whole = 0;
  for (int run_number = 0; run_number < c.runs; ++run_number) {
    whole += transfer_once(c, c.files, {"--console", "--keep-line", "20"}) ? 1 : 0;
  }
  EXPECT_EQ(whole, c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    ZmodemAndYmodem, ConsoleOnTheLineTest,
    ::testing::Values(
        RepeatedCase{"ZmodemReceive", {"sz"}, {"rz", "UPLOAD"}, true, 'Z', 3, kConsoleFiles},
        RepeatedCase{"YmodemReceive", {"sb"}, {"rb", "-g", "UPLOAD"}, true, 'R', 3, kConsoleFiles},
        RepeatedCase{"YmodemSend", {"rb"}, {"sb"}, false, 'S', 3, kConsoleFiles}),
    [](const auto& test) { return test.param.name; });

// The line drops ten megabytes into a twenty-megabyte file: dsz sees the
// hangup itself and ends at once, not after lrzsz's timeouts.
TEST_F(TransferTest, AHangupDuringALargeReceiveEndsDszAtOnce) {
  make_files(caller(), {{"one.bin", 1024}, {"big.bin", 20 << 20}});
  const std::string report = root_.name("hangup.ms");
  EXPECT_EQ(run({"sz", "one.bin", "big.bin"}, dsz({"port", "1", "rz", "UPLOAD"}),
                {"--cut-after", "10000000", "--hangup-report", report}),
            1)
      << host_errors();
  const long long after = std::stoll(read_whole_file(report));
  EXPECT_LT(after, 2000) << "dsz ended " << after << " ms after the hangup";
  const std::vector<std::string> summary = work_log_summary(host_file("DSZWORK.LOG"));
  ASSERT_EQ(summary.size(), 2u) << host_file("DSZWORK.LOG");
  EXPECT_EQ(summary[0], "Z 1024 UPLOAD/one.bin");
  EXPECT_EQ(summary[1].substr(0, 2), "L ");
  EXPECT_EQ(summary[1].substr(summary[1].rfind(' ')), " UPLOAD/big.bin");
  EXPECT_EQ(std::distance(fs::directory_iterator(host() / "UPLOAD"), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(host() / "UPLOAD/one.bin"));
  EXPECT_NE(host_errors().find("dsz: the line was lost: rz was stopped"), std::string::npos)
      << host_errors();
}

// The caller stops sending in the middle of a file and the line stays up
// but silent: dsz stops lrzsz after DSZIDLE and logs the file as failed.
TEST_F(TransferTest, ACallerThatFallsSilentIsStoppedAfterTheIdleLimit) {
  make_files(caller(), {{"big.bin", 5 << 20}});
  std::vector<std::string> command = dsz({"port", "1", "rz", "UPLOAD"});
  command.insert(command.begin(), "DSZIDLE=2");
  EXPECT_EQ(run({"sz", "big.bin"}, command, {"--stall-after", "1000000"}), 1);
  EXPECT_NE(host_errors().find("dsz: the caller sent nothing for 2 seconds: rz was stopped"),
            std::string::npos)
      << host_errors();
  const std::vector<std::string> summary = work_log_summary(host_file("DSZWORK.LOG"));
  ASSERT_EQ(summary.size(), 1u) << host_file("DSZWORK.LOG");
  EXPECT_EQ(summary[0].substr(0, 2), "E ");
  EXPECT_EQ(summary[0].substr(summary[0].rfind(' ')), " UPLOAD/big.bin");
  EXPECT_TRUE(fs::is_empty(host() / "UPLOAD"));
}

// Silent for longer than rz's own retry interval of ten seconds: rz's
// retries to the caller do not keep the line, and dsz stops it about the
// idle limit after the caller's last byte (rz's first retry, ten seconds
// in, would keep it for 22 seconds at least).
TEST_F(TransferTest, RzRetriesDoNotKeepASilentCallersLine) {
  make_files(caller(), {{"big.bin", 5 << 20}});
  const std::string report = root_.name("stall.ms");
  std::vector<std::string> command = dsz({"port", "1", "rz", "UPLOAD"});
  command.insert(command.begin(), {"DSZIDLE=12", "DSZLIMIT=150"});
  EXPECT_EQ(
      run({"sz", "big.bin"}, command, {"--stall-after", "1000000", "--hangup-report", report}), 1);
  EXPECT_NE(host_errors().find("dsz: the caller sent nothing for 12 seconds: rz was stopped"),
            std::string::npos)
      << host_errors();
  const long long after = std::stoll(read_whole_file(report));
  EXPECT_GE(after, 11'000);
  EXPECT_LT(after, 18'000) << "dsz ended " << after << " ms after the caller fell silent";
  EXPECT_TRUE(fs::is_empty(host() / "UPLOAD"));
}

// An Uploads value beginning with "-" is a directory of that name, never an
// option of DSZ's: the files land there, not in the main directory.
TEST_F(TransferTest, AnUploadDirectoryNamedLikeAnOptionGetsTheFiles) {
  const std::vector<CallerFile> files = {kThreeFiles[1]};
  make_files(caller(), files);
  fs::create_directory(host() / "-Z");
  write_control_file("QUENTR01.CTL", {"Get *.*"}, "-Z");
  EXPECT_EQ(run({"sz", "one.bin"}, program(kQuentrax, "QUENTR01.CTL")), 0) << host_errors();
  EXPECT_EQ(caller_status(), 0);
  expect_same_files(caller(), host() / "-Z", files);
  EXPECT_FALSE(fs::exists(host() / "one.bin"));
  EXPECT_EQ(host_file("QUENTR01.LOG"), lines({"Got ./-Z/one.bin 1024"}));
  EXPECT_EQ(host_file("SYSTEM.LOG"), lines({"earlier entry"}) + host_file("DSZWORK.LOG"));
}

// Blanks in the receive directory, the system log path and the files sent:
// each reaches DSZ and the append whole, and what went across is credited.
TEST_F(TransferTest, PathsWithBlanksAreTransferredCreditedAndAppended) {
  const auto control = [this](const std::string& body) {
    write_whole_file(
        host() / "QUENTR01.CTL",
        lines({"Port 1", "Baud 2400", "Modem Hayes", "Time 60", "Log my log/SYSTEM.LOG",
               "Messages MSGS/", "Uploads up load/", "Downloads FILES/", body}));
    write_whole_file(host() / "FOSSIL.CAP", lines({"echo captured >> order.txt"}));
  };
  fs::create_directory(host() / "my log");
  fs::create_directory(host() / "up load");
  write_whole_file(host() / "my log/SYSTEM.LOG", lines({"earlier entry"}));

  const std::vector<CallerFile> uploads = {{"one.bin", 1024}, {"two.bin", 2048}};
  make_files(caller(), uploads);
  control("Get *.*");
  EXPECT_EQ(run({"sz", "one.bin", "two.bin"}, program(kQuentrax, "QUENTR01.CTL")), 0)
      << host_errors();
  EXPECT_EQ(caller_status(), 0);
  expect_same_files(caller(), host() / "up load", uploads);
  EXPECT_EQ(host_file("QUENTR01.LOG"),
            lines({"Got up load/one.bin 1024", "Got up load/two.bin 2048"}));
  const std::string received_log = host_file("DSZWORK.LOG");
  EXPECT_EQ(host_file("my log/SYSTEM.LOG"), lines({"earlier entry"}) + received_log);

  // The send: names with a blank, a tab and a backslash, each as listed.
  const std::vector<CallerFile> sent = {
      {"two words.zip", 3000}, {"tab\tname.bin", 10}, {"back\\slash.bin", 20}};
  make_files(host() / "FILES", sent);
  fs::remove_all(caller());
  fs::create_directory(caller());
  control("Send FILES/two words.zip\r\nSend FILES/tab\tname.bin\r\nSend FILES/back\\slash.bin");
  EXPECT_EQ(run({"rz"}, program(kQuentrax, "QUENTR01.CTL")), 0) << host_errors();
  EXPECT_EQ(caller_status(), 0);
  EXPECT_EQ(host_file("QUENTR01.LOG"),
            lines({"Sent FILES/two words.zip 1", "Sent FILES/tab\tname.bin 1",
                   "Sent FILES/back\\slash.bin 1"}))
      << host_errors();
  EXPECT_EQ(host_file("my log/SYSTEM.LOG"),
            lines({"earlier entry"}) + received_log + host_file("DSZWORK.LOG"));
  EXPECT_EQ(read_whole_file(caller() / "two words.zip"),
            read_whole_file(host() / "FILES/two words.zip"));
}

}  // namespace
}  // namespace transfer_tests
