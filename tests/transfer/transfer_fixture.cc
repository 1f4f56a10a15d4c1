/*
 * Runs a caller's program against a host command through a relay process, and compares the files
 * and logs left behind. A test first lays out files and a control file, then start() launches the
 * relay in the host directory and finish() waits for it under a deadline shared by the whole test.
 * The process id ties the two together: start() records the run's name under it, and finish() uses
 * that name to find the run's report. The expect_host_ methods put these steps together for a
 * complete session, building the expected logs from the same file list that makes the files.
 */
#include "tests/transfer/transfer_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>

#include "posix/child_process.h"
#include "posix/stream_files.h"

namespace transfer_tests {

using platform::read_whole_file;
using platform::write_whole_file;

// These words belong in a run's relay list, which start() places ahead of the caller's command.
std::vector<std::string> signal_midway(int signal_number) {
  return {"--signal-after", "2000000", std::to_string(signal_number)};
}

std::string random_bytes(std::size_t size, unsigned seed) {
  // The standard fixes the output of mt19937, so a size and seed give the same bytes on every run
  // and a failure can be repeated.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(random() & 0xFF);
  }
  return bytes;
}

// Ends each text with CR LF, the last one included. An empty list gives an empty string, which is
// also what host_file() returns for a missing file.
std::string lines(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) {
    joined += text + "\r\n";
  }
  return joined;
}

// Cuts each line at fixed columns: the letter at 0, the count right-aligned in 1 to 8, the path
// from 50 up to the closing " -1". "Z   99999   2400 bps   240 cps   0 errors  0 1024
// /bbs/files/FORGED.ZIP -1" becomes "Z 99999 /bbs/files/FORGED.ZIP". A path may hold spaces, as
// nothing is split on them.
std::vector<std::string> work_log_summary(const std::string& log) {
  std::vector<std::string> summary;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(line.back(), '\r') << line;
    line.pop_back();
    // 50 columns before the path and 3 for " -1" make 53, so a longer line has at least one
    // character of path.
    EXPECT_GT(line.size(), 53u) << line;
    EXPECT_EQ(line.substr(line.size() - 3), " -1") << line;
    std::string count = line.substr(1, 8);
    count.erase(0, count.find_first_not_of(' '));
    summary.push_back(line.substr(0, 1) + " " + count + " " + line.substr(50, line.size() - 53));
  }
  return summary;
}

// Builds the form work_log_summary() returns, in file order. The directory needs its closing
// slash: 'Z', "UPLOAD/" and a.zip of 3 bytes give "Z 3 UPLOAD/a.zip".
std::vector<std::string> summary_of(char letter, const std::string& directory,
                                    const std::vector<CallerFile>& files) {
  std::vector<std::string> summary;
  for (const CallerFile& file : files) {
    summary.push_back(std::string(1, letter) + " " + std::to_string(file.size) + " " + directory +
                      file.name);
  }
  return summary;
}

std::vector<std::string> dsz(std::vector<std::string> words) {
  words.insert(words.begin(), kDsz);
  return words;
}

TransferTest::TransferTest() {
  // create_directory makes one level only, so the host directory has to come before the two inside
  // it.
  fs::create_directory(host());
  fs::create_directory(caller());
  fs::create_directory(host() / "UPLOAD");
  fs::create_directory(host() / "FILES");
}

// A run's name keeps its caller directory apart from those of other runs in the same test: "b"
// gives "b-caller", no name gives "caller". The host directory is shared by them all.
fs::path TransferTest::caller(const std::string& name) const {
  return root_.path() / (name.empty() ? std::string("caller") : name + "-caller");
}

fs::path TransferTest::output(const std::string& what, const std::string& name) const {
  return root_.path() / (name.empty() ? what : name + "-" + what);
}

void TransferTest::make_files(const fs::path& directory, const std::vector<CallerFile>& files) {
  fs::create_directories(directory);
  // Seeds follow the position in the list, so two files of equal size still differ in content, and
  // a mix-up between them shows.
  unsigned seed = 1;
  for (const CallerFile& file : files) {
    write_whole_file(directory / file.name, random_bytes(file.size, seed++));
  }
}

void TransferTest::expect_same_files(const fs::path& from, const fs::path& to,
                                     const std::vector<CallerFile>& files) {
  for (const CallerFile& file : files) {
    // A missing file ends this check only; the calling test goes on.
    ASSERT_TRUE(fs::exists(to / file.name)) << file.name;
    // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message.
    EXPECT_TRUE(read_whole_file(from / file.name) == read_whole_file(to / file.name))
        << file.name << " differs";
  }
}

namespace {

// The environment the host programs and dsz run with, in front of the
// host's command: `env`, the usual entries less those removed, then the
// added ones.
std::vector<std::string> host_environment(const fs::path& host,
                                          const std::vector<std::string>& changes) {
  const char* path = std::getenv("PATH");
  std::vector<std::string> entries = {
      "DSZLOG=DSZWORK.LOG", "QUENTRAX=" + (host / "").string(), "COMSPEC=" + kComshell,
      "DSZIDLE=" + std::to_string(kIdleSeconds),
      "PATH=" + fs::path(kDsz).parent_path().string() + ":" + (path ? path : "/usr/bin")};
  std::vector<std::string> environment = {"env"};
  for (const std::string& change : changes) {
    if (change.front() == '-') {
      // The "=" makes the whole name match: "-DSZ" would leave DSZLOG in place.
      const std::string name = change.substr(1) + "=";
      std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(name); });
      // Dropping the entry is not enough, since the variable may also be inherited from the test's
      // own environment; -u removes it there.
      environment.push_back("-u");
      environment.push_back(change.substr(1));
    }
  }
  // env takes its options before any assignment, and a later assignment of a name replaces an
  // earlier one. So the -u pairs come first and the added entries last, where they override the
  // usual ones.
  environment.insert(environment.end(), entries.begin(), entries.end());
  for (const std::string& change : changes) {
    if (change.front() != '-') {
      environment.push_back(change);
    }
  }
  return environment;
}

}  // namespace

int TransferTest::start(const LineRun& line_run) {
  fs::create_directories(caller(line_run.name));
  // A report left by an earlier run of the same name would otherwise be read by finish() as this
  // run's.
  fs::remove(output("end.ms", line_run.name));
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(
      deadline_ - std::chrono::steady_clock::now());
  // The relay's limit is 5 seconds short of the time left, so that it can give up by itself before
  // finish() stops waiting: 60 seconds left give a limit of 55. It never falls below 1.
  std::vector<std::string> arguments = {
      "--peer-directory", caller(line_run.name).string(),
      "--peer-output",    output("caller.err", line_run.name).string(),
      "--peer-status",    output("caller.status", line_run.name).string(),
      "--end-report",     output("end.ms", line_run.name).string(),
      "--run-limit",      std::to_string(std::max<long long>(left.count() - 5, 1))};
  arguments.insert(arguments.end(), line_run.relay.begin(), line_run.relay.end());
  arguments.insert(arguments.end(), line_run.caller.begin(), line_run.caller.end());
  // Separates the caller's command from the host's, which begins with env and its settings.
  arguments.push_back("--");
  const std::vector<std::string> environment = host_environment(host(), line_run.environment);
  arguments.insert(arguments.end(), environment.begin(), environment.end());
  arguments.insert(arguments.end(), line_run.host.begin(), line_run.host.end());

  const posix::OpenedStream host_output =
      posix::open_stream(output("host.out", line_run.name).string(), posix::StreamMode::kCreate);
  const posix::OpenedStream host_error =
      posix::open_stream(output("host.err", line_run.name).string(), posix::StreamMode::kCreate);
  const posix::OpenedStream input = posix::open_stream("/dev/null", posix::StreamMode::kRead);
  posix::ChildRequest request;
  request.program = kPeer;
  request.arguments = arguments;
  request.standard_input = input.value;
  request.standard_output = host_output.value;
  request.standard_error = host_error.value;
  // Relative names such as DSZWORK.LOG and UPLOAD resolve against the host directory.
  request.directory = host().string();
  const posix::StartedChild child = posix::start_child(request);
  // The child holds its own copies by now; these are the test's.
  for (const auto handle : {input.value, host_output.value, host_error.value}) {
    posix::close_stream(handle);
  }
  EXPECT_EQ(child.outcome, posix::StartOutcome::kStarted);
  run_names_[child.process_id] = line_run.name;
  return child.process_id;
}

// Returns the relay's exit status, or -1 if it did not exit normally. A hang shows in two ways:
// the wait here runs out, or the relay exits with kHungStatus. With the deadline already past, the
// wait still gets 1 millisecond.
int TransferTest::finish(int relay) {
  const auto left = deadline_ - std::chrono::steady_clock::now();
  const posix::ChildEnd end =
      posix::wait_child(relay, std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left),
                                        std::chrono::milliseconds{1}));
  EXPECT_FALSE(end.timed_out || (end.exited && end.status == kHungStatus)) << "the transfer hung";
  if (const fs::path report = output("end.ms", run_names_[relay]); fs::exists(report)) {
    const long long after = std::stoll(read_whole_file(report));
    EXPECT_LT(after, kPromptEnd.count())
        << "the host ended " << after << " ms after the caller's program";
  }
  return end.exited ? end.status : -1;
}

int TransferTest::run(const std::vector<std::string>& caller_command,
                      std::vector<std::string> host_command,
                      const std::vector<std::string>& relay) {
  return run(LineRun{.caller = caller_command, .host = std::move(host_command), .relay = relay});
}

std::string TransferTest::host_errors(const std::string& name) const {
  return read_whole_file(output("host.err", name));
}

int TransferTest::caller_status(const std::string& name) const {
  return std::stoi(read_whole_file(output("caller.status", name)));
}

std::string TransferTest::host_file(const std::string& name) const {
  return fs::exists(host() / name) ? read_whole_file(host() / name) : "";
}

// Puts the common settings ahead of the body and resets SYSTEM.LOG and FOSSIL.CAP each time, so a
// test that wants either changed does so after this call.
void TransferTest::write_control_file(const std::string& name, const std::vector<std::string>& body,
                                      const std::string& uploads) {
  std::vector<std::string> all = {
      "Port 1",         "Baud 2400",      "Modem Hayes",        "Time 60",
      "Log SYSTEM.LOG", "Messages MSGS/", "Uploads " + uploads, "Downloads FILES/"};
  all.insert(all.end(), body.begin(), body.end());
  write_whole_file(host() / name, lines(all));
  write_whole_file(host() / "SYSTEM.LOG", lines({"earlier entry"}));
  write_whole_file(host() / "FOSSIL.CAP", lines({"echo captured >> order.txt"}));
}

std::vector<std::string> TransferTest::program(const std::string& program,
                                               const std::string& control) const {
  return {program, "-T1", "-B2400", (host() / control).string()};
}

// Swaps a three-letter extension: "QUENTR01.CTL" gives "QUENTR01.LOG".
std::string TransferTest::result_log(const std::string& control) {
  return control.substr(0, control.size() - 3) + "LOG";
}

// The caller's program gets no file names; the control file's Send lines choose the files, and
// they arrive in the caller directory. The logs must list them in the order given, with `letter`
// opening each work log line.
void TransferTest::expect_host_send(const std::string& host_program, const std::string& control,
                                    const std::string& caller_program,
                                    const std::vector<CallerFile>& files, char letter) {
  make_files(host() / "FILES", files);
  std::vector<std::string> body;
  std::vector<std::string> reported;
  for (const CallerFile& file : files) {
    body.push_back("Send FILES/" + file.name);
    reported.push_back("Sent FILES/" + file.name + " 1");
  }
  write_control_file(control, body);
  EXPECT_EQ(run({caller_program}, program(host_program, control)), 0) << host_errors();
  EXPECT_EQ(caller_status(), 0);
  expect_same_files(host() / "FILES", caller(), files);
  EXPECT_EQ(host_file(result_log(control)), lines(reported));
  EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")), summary_of(letter, "FILES/", files));
}

// Here the names go on the caller's command line, while one "Get *.*" takes whatever comes. A file
// a.zip of 3 bytes must be reported as "Got UPLOAD/a.zip 3".
void TransferTest::expect_host_receive(const std::string& host_program, const std::string& control,
                                       const std::string& caller_program,
                                       const std::vector<CallerFile>& files, char letter,
                                       const std::vector<std::string>& relay) {
  make_files(caller(), files);
  write_control_file(control, {"Get *.*"});
  std::vector<std::string> caller_command = {caller_program};
  std::vector<std::string> reported;
  for (const CallerFile& file : files) {
    caller_command.push_back(file.name);
    reported.push_back("Got UPLOAD/" + file.name + " " + std::to_string(file.size));
  }
  EXPECT_EQ(run(caller_command, program(host_program, control), relay), 0) << host_errors();
  EXPECT_EQ(caller_status(), 0);
  expect_same_files(caller(), host() / "UPLOAD", files);
  EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")), summary_of(letter, "UPLOAD/", files));
  EXPECT_EQ(host_file(result_log(control)), lines(reported));
}

}  // namespace transfer_tests
