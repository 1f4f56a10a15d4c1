// Real transfers for the tests: lrzsz plays the caller on the far end of a
// pseudo-terminal pair (transfer_peer), the host's command runs on the near
// end with the environment a host gives it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace transfer_tests {

namespace fs = std::filesystem;

// What all the runs of one test may take together: far beyond what they
// need, and below ctest's own timeout, so that a hang fails by the test's
// name. A single wait that is no run is bounded by kRunLimit.
inline constexpr std::chrono::milliseconds kTestBound{240'000};
inline constexpr std::chrono::milliseconds kRunLimit{60'000};
inline constexpr int kHungStatus = 124;  // transfer_peer's, when the run outlived its limit
// dsz's idle limit in every run that sets none of its own, and the time a
// host may go on once the caller's program has ended by itself: a relay
// that ends only at its idle limit fails.
inline constexpr int kIdleSeconds = 100;
inline constexpr std::chrono::milliseconds kPromptEnd{30'000};

inline const std::string kPeer = TRANSFER_PEER;
inline const std::string kDsz = DSZ_PROGRAM;
inline const std::string kQuentrax = QUENTRAX_PROGRAM;
inline const std::string kTormavel = TORMAVEL_PROGRAM;
inline const std::string kComshell = COMSHELL_PROGRAM;

// After the first file of one.bin and five.bin, well before the end of the
// second: the line drops; a signal comes with the line up; the caller hangs
// up a telnet node (the line drops and the node's processes get SIGHUP).
inline const std::vector<std::string> kCutMidway = {"--cut-after", "2000000"};
std::vector<std::string> signal_midway(int signal_number);
inline const std::vector<std::string> kHangUpMidway = {"--hang-up-after", "2000000"};

std::string random_bytes(std::size_t size, unsigned seed);

struct CallerFile {
  std::string name;
  std::size_t size;
};

// The three sizes that matter: nothing, less than a Zmodem frame window,
// and many windows.
inline const std::vector<CallerFile> kThreeFiles = {
    {"empty.bin", 0}, {"one.bin", 1024}, {"five.bin", 5 * 1024 * 1024}};
// lrzsz's Ymodem waits for an answer to every 128-byte block: a smaller
// large file keeps the tests quick.
inline const std::vector<CallerFile> kYmodemFiles = {
    {"empty.bin", 0}, {"one.bin", 1024}, {"large.bin", 256 * 1024}};

// Lines, each ended with CR LF.
std::string lines(const std::vector<std::string>& texts);

// A work-log line as the readers see it: the letter, the count from columns
// 2 to 9, and the path from column 51; the line must end with the serial
// number.
std::vector<std::string> work_log_summary(const std::string& log);

// The summary lines of files that went whole with the letter, from the
// directory as named.
std::vector<std::string> summary_of(char letter, const std::string& directory,
                                    const std::vector<CallerFile>& files);

// dsz's command: the program and the words.
std::vector<std::string> dsz(std::vector<std::string> words);

// One run over the line: the caller's lrzsz program and the host's command.
struct LineRun {
  std::vector<std::string> caller{};
  std::vector<std::string> host{};
  // What the relay is told besides (a cut, a signal, a hangup).
  std::vector<std::string> relay{};
  // Entries NAME=value that the host's command gets besides the usual ones;
  // "-NAME" removes a usual one.
  std::vector<std::string> environment{};
  // For runs side by side: the prefix of the files that keep the run's
  // outputs and of the caller's directory; empty for the one run of a test.
  std::string name{};
};

class TransferTest : public ::testing::Test {
 protected:
  TransferTest();

  fs::path host() const { return root_.path() / "host"; }
  fs::path caller(const std::string& name = "") const;

  static void make_files(const fs::path& directory, const std::vector<CallerFile>& files);

  // Each file of `from` arrived in `to` with the same bytes.
  static void expect_same_files(const fs::path& from, const fs::path& to,
                                const std::vector<CallerFile>& files);

  // Starts a run and returns the process id of its relay; finish waits for
  // it and returns the host's exit status.
  int start(const LineRun& line_run);
  int finish(int relay);
  int run(const LineRun& line_run) { return finish(start(line_run)); }
  int run(const std::vector<std::string>& caller_command, std::vector<std::string> host_command,
          const std::vector<std::string>& relay = {});

  // A file the run of that name left beside the host directory: host.out,
  // host.err, caller.err, caller.status, end.ms.
  fs::path output(const std::string& what, const std::string& name = "") const;
  std::string host_errors(const std::string& name = "") const;
  int caller_status(const std::string& name = "") const;
  std::string host_file(const std::string& name) const;

  // A control file: the eight header lines, then the body.
  void write_control_file(const std::string& name, const std::vector<std::string>& body,
                          const std::string& uploads = "UPLOAD/");

  std::vector<std::string> program(const std::string& program, const std::string& control) const;

  static std::string result_log(const std::string& control);

  // The host program sends the files of FILES, the caller's lrzsz program
  // receives them: all arrive whole, the work log names each, and the host
  // is told of each, in the order of the list.
  void expect_host_send(const std::string& host_program, const std::string& control,
                        const std::string& caller_program, const std::vector<CallerFile>& files,
                        char letter);
  // The caller's lrzsz program sends the files, the host program receives
  // them into UPLOAD: all arrive whole and the host is told of each.
  void expect_host_receive(const std::string& host_program, const std::string& control,
                           const std::string& caller_program, const std::vector<CallerFile>& files,
                           char letter, const std::vector<std::string>& relay = {});

  platform::TestDirectory root_;

 private:
  std::map<int, std::string> run_names_;  // by the process id of the run's relay
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kTestBound;
};

}  // namespace transfer_tests
