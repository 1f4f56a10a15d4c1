// Real Zmodem and Ymodem transfers: lrzsz plays the caller on the far end of
// a pseudo-terminal pair (transfer_peer), dsz runs lrzsz on the near end,
// alone or started by QUENTRAX and TORMAVEL through comshell.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/stream_files.h"
#include "platform/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::read_whole_file;
using platform::write_whole_file;

// Far beyond what a transfer here takes; reached only when something hangs.
constexpr std::chrono::milliseconds kRunLimit{400'000};

const std::string kPeer = TRANSFER_PEER;
const std::string kDsz = DSZ_PROGRAM;
const std::string kQuentrax = QUENTRAX_PROGRAM;
const std::string kTormavel = TORMAVEL_PROGRAM;
const std::string kComshell = COMSHELL_PROGRAM;

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(random() & 0xFF);
  }
  return bytes;
}

struct CallerFile {
  std::string name;
  std::size_t size;
};

// The three sizes that matter: nothing, less than a Zmodem frame window,
// and many windows.
const std::vector<CallerFile> kThreeFiles = {
    {"empty.bin", 0}, {"one.bin", 1024}, {"five.bin", 5 * 1024 * 1024}};
// lrzsz's Ymodem waits for an answer to every 128-byte block: a smaller
// large file keeps the tests quick.
const std::vector<CallerFile> kYmodemFiles = {
    {"empty.bin", 0}, {"one.bin", 1024}, {"large.bin", 256 * 1024}};

std::string lines(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) {
    joined += text + "\r\n";
  }
  return joined;
}

// A work-log line as the readers see it: the letter, the count from columns
// 2 to 9, and the path from column 51; the line must end with the serial
// number.
std::vector<std::string> work_log_summary(const std::string& log) {
  std::vector<std::string> summary;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(line.back(), '\r') << line;
    line.pop_back();
    EXPECT_GT(line.size(), 53u) << line;
    EXPECT_EQ(line.substr(line.size() - 3), " -1") << line;
    std::string count = line.substr(1, 8);
    count.erase(0, count.find_first_not_of(' '));
    summary.push_back(line.substr(0, 1) + " " + count + " " + line.substr(50, line.size() - 53));
  }
  return summary;
}

class TransferTest : public ::testing::Test {
 protected:
  TransferTest() {
    fs::create_directory(host());
    fs::create_directory(caller());
    fs::create_directory(host() / "UPLOAD");
    fs::create_directory(host() / "FILES");
  }

  fs::path host() const { return root_.path() / "host"; }
  fs::path caller() const { return root_.path() / "caller"; }

  void make_files(const fs::path& directory, const std::vector<CallerFile>& files) {
    unsigned seed = 1;
    for (const CallerFile& file : files) {
      write_whole_file(directory / file.name, random_bytes(file.size, seed++));
    }
  }

  // Each file of `from` arrived in `to` with the same bytes.
  void expect_same_files(const fs::path& from, const fs::path& to,
                         const std::vector<CallerFile>& files) {
    for (const CallerFile& file : files) {
      ASSERT_TRUE(fs::exists(to / file.name)) << file.name;
      EXPECT_TRUE(read_whole_file(from / file.name) == read_whole_file(to / file.name))
          << file.name << " differs";
    }
  }

  // The environment the host programs and dsz run with, in front of the
  // host's command.
  std::vector<std::string> host_environment() const {
    const char* path = std::getenv("PATH");
    return {"env", "DSZLOG=DSZWORK.LOG", "QUENTRAX=" + (host() / "").string(),
            "COMSPEC=" + kComshell,
            "PATH=" + fs::path(kDsz).parent_path().string() + ":" + (path ? path : "/usr/bin")};
  }

  // Runs the caller's lrzsz program and the host's command over the line;
  // returns the host's exit status.
  int run(const std::vector<std::string>& caller_command, std::vector<std::string> host_command,
          std::optional<long long> cut_after = std::nullopt) {
    std::vector<std::string> arguments = {"--peer-directory", caller().string(),
                                          "--peer-output",    root_.name("caller.err"),
                                          "--peer-status",    root_.name("caller.status")};
    if (cut_after) {
      arguments.insert(arguments.end(), {"--cut-after", std::to_string(*cut_after)});
    }
    arguments.insert(arguments.end(), caller_command.begin(), caller_command.end());
    arguments.push_back("--");
    const std::vector<std::string> environment = host_environment();
    arguments.insert(arguments.end(), environment.begin(), environment.end());
    arguments.insert(arguments.end(), host_command.begin(), host_command.end());

    const platform::OpenedStream output =
        platform::open_stream(root_.name("host.out"), platform::StreamMode::kCreate);
    const platform::OpenedStream error =
        platform::open_stream(root_.name("host.err"), platform::StreamMode::kCreate);
    const platform::OpenedStream input =
        platform::open_stream("/dev/null", platform::StreamMode::kRead);
    platform::ChildRequest request;
    request.program = kPeer;
    request.arguments = arguments;
    request.standard_input = input.handle;
    request.standard_output = output.handle;
    request.standard_error = error.handle;
    request.directory = host().string();
    const platform::StartedChild child = platform::start_child(request);
    for (const auto handle : {input.handle, output.handle, error.handle}) {
      platform::close_stream(handle);
    }
    EXPECT_EQ(child.outcome, platform::StartOutcome::kStarted);
    const platform::ChildEnd end = platform::wait_child(child.process_id, kRunLimit);
    EXPECT_FALSE(end.timed_out) << "the transfer hung";
    return end.exited ? end.status : -1;
  }

  std::string host_errors() const { return read_whole_file(root_.path() / "host.err"); }
  int caller_status() const { return std::stoi(read_whole_file(root_.path() / "caller.status")); }
  std::string host_file(const std::string& name) const {
    return fs::exists(host() / name) ? read_whole_file(host() / name) : "";
  }

  // A control file: the eight header lines, then the body.
  void write_control_file(const std::string& name, const std::vector<std::string>& body) {
    std::vector<std::string> all = {"Port 1",          "Baud 2400",       "Modem Hayes",
                                    "Time 60",         "Log SYSTEM.LOG",  "Messages MSGS/",
                                    "Uploads UPLOAD/", "Downloads FILES/"};
    all.insert(all.end(), body.begin(), body.end());
    write_whole_file(host() / name, lines(all));
    write_whole_file(host() / "SYSTEM.LOG", lines({"earlier entry"}));
    write_whole_file(host() / "FOSSIL.CAP", lines({"echo captured >> order.txt"}));
  }

  std::vector<std::string> program(const std::string& program, const std::string& control) const {
    return {program, "-T1", "-B2400", (host() / control).string()};
  }

  static std::string result_log(const std::string& control) {
    return control.substr(0, control.size() - 3) + "LOG";
  }

  void expect_host_send(const std::string& host_program, const std::string& control,
                        const std::string& caller_program, const std::vector<CallerFile>& files,
                        char letter);
  void expect_host_receive(const std::string& host_program, const std::string& control,
                           const std::string& caller_program, const std::vector<CallerFile>& files,
                           char letter);

  platform::TestDirectory root_;
};

std::vector<std::string> dsz(std::vector<std::string> words) {
  words.insert(words.begin(), kDsz);
  return words;
}

std::vector<std::string> summary_of(char letter, const std::string& directory,
                                    const std::vector<CallerFile>& files) {
  std::vector<std::string> summary;
  for (const CallerFile& file : files) {
    summary.push_back(std::string(1, letter) + " " + std::to_string(file.size) + " " + directory +
                      file.name);
  }
  return summary;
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

// The host program sends the files of FILES, the caller's lrzsz program
// receives them: all arrive whole, the work log names each, and the host
// is told of the first.
void TransferTest::expect_host_send(const std::string& host_program, const std::string& control,
                                    const std::string& caller_program,
                                    const std::vector<CallerFile>& files, char letter) {
  make_files(host() / "FILES", files);
  std::vector<std::string> body;
  for (const CallerFile& file : files) {
    body.push_back("Send FILES/" + file.name);
  }
  write_control_file(control, body);
  EXPECT_EQ(run({caller_program}, program(host_program, control)), 0) << host_errors();
  EXPECT_EQ(caller_status(), 0);
  expect_same_files(host() / "FILES", caller(), files);
  EXPECT_EQ(host_file(result_log(control)), lines({"Sent FILES/" + files.front().name + " 1"}));
  EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")), summary_of(letter, "FILES/", files));
}

// The caller's lrzsz program sends the files, the host program receives
// them into UPLOAD: all arrive whole and the host is told of each.
void TransferTest::expect_host_receive(const std::string& host_program, const std::string& control,
                                       const std::string& caller_program,
                                       const std::vector<CallerFile>& files, char letter) {
  make_files(caller(), files);
  write_control_file(control, {"Get *.*"});
  std::vector<std::string> caller_command = {caller_program};
  std::vector<std::string> reported;
  for (const CallerFile& file : files) {
    caller_command.push_back(file.name);
    reported.push_back("Got UPLOAD/" + file.name + " " + std::to_string(file.size));
  }
  EXPECT_EQ(run(caller_command, program(host_program, control)), 0) << host_errors();
  EXPECT_EQ(caller_status(), 0);
  expect_same_files(caller(), host() / "UPLOAD", files);
  EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")), summary_of(letter, "UPLOAD/", files));
  EXPECT_EQ(host_file(result_log(control)), lines(reported));
}

TEST_F(TransferTest, QuentraxZmodemSendReportsTheFirstFileOfThree) {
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

TEST_F(TransferTest, TormavelYmodemReceiveReportsEveryFileAndSaysItIsNotYmodemG) {
  expect_host_receive(kTormavel, "TORMAV01.CTL", "sb", kYmodemFiles, 'R');
  EXPECT_NE(host_errors().find("dsz: lrzsz's rb cannot ask for Ymodem-G; receiving plain Ymodem"),
            std::string::npos)
      << host_errors();
}

// The line drops after the first file and two of the second file's five
// megabytes: the whole first file is credited, the second not at all.
TEST_F(TransferTest, LineLostDuringReceiveCreditsOnlyTheWholeFile) {
  make_files(caller(), {kThreeFiles[1], kThreeFiles[2]});
  write_control_file("QUENTR01.CTL", {"Get *.*"});
  EXPECT_EQ(run({"sz", "one.bin", "five.bin"}, program(kQuentrax, "QUENTR01.CTL"), 2'000'000), 0)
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

TEST_F(TransferTest, LineLostDuringSendMarksTheCutFile) {
  make_files(host() / "FILES", {kThreeFiles[1], kThreeFiles[2]});
  write_control_file("QUENTR01.CTL", {"Send FILES/one.bin", "Send FILES/five.bin"});
  EXPECT_EQ(run({"rz"}, program(kQuentrax, "QUENTR01.CTL"), 2'000'000), 0) << host_errors();
  const std::vector<std::string> summary = work_log_summary(host_file("DSZWORK.LOG"));
  ASSERT_EQ(summary.size(), 2u) << host_file("DSZWORK.LOG");
  EXPECT_EQ(summary[0], "z 1024 FILES/one.bin");
  EXPECT_EQ(summary[1].substr(0, 2), "L ");
  EXPECT_EQ(summary[1].substr(summary[1].rfind(' ')), " FILES/five.bin");
  EXPECT_NE(host_file("order.txt").find("captured"), std::string::npos);
}

// Uploads that meet a file of the same name, and names the work log cannot
// carry: nothing is written over, and the host can open every path it is
// told of.
TEST_F(TransferTest, ReceivedNamesAreKeptApartAndMadeFitForTheResultLog) {
  const std::string long_name(60, 'n');
  write_whole_file(caller() / "same.txt", "new");
  write_whole_file(caller() / "with blank.txt", "blank");
  write_whole_file(caller() / (long_name + ".txt"), "long");
  write_whole_file(host() / "UPLOAD/same.txt", "old");
  write_control_file("QUENTR01.CTL", {"Get *.*"});
  EXPECT_EQ(run({"sz", "same.txt", "with blank.txt", long_name + ".txt"},
                program(kQuentrax, "QUENTR01.CTL")),
            0)
      << host_errors();

  // The blank after the path falls within the 50 columns the host reads.
  const std::string kept_long = "UPLOAD/" + std::string(49 - 7 - 4, 'n') + ".txt";
  EXPECT_EQ(
      host_file("QUENTR01.LOG"),
      lines({"Got UPLOAD/same-1.txt 3", "Got UPLOAD/with_blank.txt 5", "Got " + kept_long + " 4"}))
      << host_errors();
  EXPECT_EQ(host_file("UPLOAD/same.txt"), "old");
  EXPECT_EQ(host_file("UPLOAD/same-1.txt"), "new");
  EXPECT_EQ(host_file("UPLOAD/with_blank.txt"), "blank");
  EXPECT_EQ(host_file(kept_long), "long");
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
    const platform::OpenedStream error =
        platform::open_stream(directory.name("dsz.err"), platform::StreamMode::kCreate);
    platform::ChildRequest request;
    request.program = "/usr/bin/env";
    request.arguments = arguments;
    request.standard_error = error.handle;
    request.directory = directory.path().string();
    const platform::StartedChild child = platform::start_child(request);
    platform::close_stream(error.handle);
    const platform::ChildEnd end = platform::wait_child(child.process_id, kRunLimit);
    const std::string errors = read_whole_file(directory.path() / "dsz.err");
    EXPECT_TRUE(end.exited && end.status == c.status) << errors;
    EXPECT_EQ(errors.substr(0, errors.find('\n')), c.message);
    EXPECT_EQ(read_whole_file(port), "") << "something went on the line";
    EXPECT_FALSE(fs::exists(directory.path() / "DSZWORK.LOG"));
    EXPECT_TRUE(fs::is_empty(directory.path() / "UPLOAD"));
  }
}

}  // namespace
