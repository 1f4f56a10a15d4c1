/*
 * Builds the texts that scenarios feed to a program or expect from it, and runs the program in a
 * temporary host directory. A test constructs a Host, writes its control file and other input,
 * calls run, and then looks at the console text and at the files left behind. The directory on
 * disk is the only state these steps share, so a second run in the same Host starts from what the
 * first one left, and order.txt goes on growing.
 */
#include "tests/scenarios/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>

#include "platform/host_paths.h"
#include "tests/scenarios/program_run.h"

namespace scenarios {

const Deliverable kQuentrax = {QUENTRAX_PROGRAM, "Sarvelle - Version 1.13d", "QUENTRAX", "QUENTR",
                               "@QUENTRA.LST"};
const Deliverable kTormavel = {TORMAVEL_PROGRAM, "Dravenil - Version 1.13d", "TORMAVEL", "TORMAV",
                               "@TORMAVE.LST"};

// An empty text gives a blank line, which is how callers ask for one; an empty list gives an empty
// string.
std::string lines(std::initializer_list<std::string> texts) {
  std::string joined;
  for (const std::string& text : texts) {
    joined += text + "\r\n";
  }
  return joined;
}

std::string banner(const Deliverable& deliverable) {
  return lines({deliverable.title_line,
                "External file-transfer protocol for the bulletin-board host:",
                "it sends and receives the host's files and reports what arrived.", "", "", ""});
}

std::string echo_of_tail(const Deliverable& deliverable, const std::string& baud) {
  const std::string control = std::string(deliverable.marker) + "01.CTL";
  const std::string log = std::string(deliverable.marker) + "01.LOG";
  return lines({"-T1 -B" + baud + " " + control, "Tasknumber 1", "Baud " + baud, "Directory ",
                "Ctl File " + control, "Log File " + log, ""});
}

// Only four upper-case hexadecimal digits on each side of the colon, followed directly by CR LF,
// are masked. A location in another form stays as it is, so the comparison in the test fails and
// shows it.
std::string with_code_locations_masked(const std::string& console) {
  static const std::regex location(" at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  return std::regex_replace(console, location, " at address UUUU:PPPP\r\n");
}

std::string control_file(std::initializer_list<std::string> body, const Header& header) {
  std::string text = lines({header.port, "Task 1", "Baud 2400", "Time 60", header.system_log,
                            "Node 1", header.receive, "End"});
  for (const std::string& line : body) {
    text += line + "\r\n";
  }
  return text;
}

// The letter, 8 columns of count and 41 of figures make 50, so the file field starts in column 51.
// The count "512" gets five blanks before it.
std::string work_log_line(char letter, const std::string& count, const std::string& file_field) {
  std::string figures = " 38400 bps 3200 cps   0 errors    12  1024";
  figures.resize(41, ' ');
  // The min keeps the unsigned subtraction from wrapping round for a count over 8 characters; such
  // a count gets no padding and pushes the file field to the right.
  return letter + std::string(8 - std::min<std::size_t>(8, count.size()), ' ') + count + figures +
         file_field;
}

std::string arguments_recorded(const std::string& words) {
  std::string record;
  std::istringstream split(words);
  for (std::string word; split >> word;) {
    record += "[" + word + "]\n";
  }
  return record + "--\n";
}

namespace {

// Replaces every "~", so a path passed here cannot keep one of its own.
std::string with_separator(std::string path, char separator) {
  std::replace(path.begin(), path.end(), '~', separator);
  return path;
}

}  // namespace

std::string foreign_path(std::string path) {
  return with_separator(std::move(path), platform::host_foreign_separators()[0]);
}

std::string host_path(std::string path) {
  return with_separator(std::move(path), platform::host_separator()[0]);
}

Host::Host() {
  write("FOSSIL.REL", lines({"echo rel1 >> order.txt", "echo rel2 >> order.txt"}));
  write("FOSSIL.CAP", lines({"echo cap1 >> order.txt", "echo cap2 >> order.txt"}));
  write("SYSTEM.LOG", lines({"earlier entry"}));
}

std::string Host::main_directory() const {
  // Joining an empty name adds the closing separator, which tests rely on when they append a file
  // name directly.
  return (directory_.path() / "").string();
}

void Host::write(const std::string& name, const std::string& bytes) const {
  platform::write_whole_file(directory_.path() / name, bytes);
}

bool Host::has(const std::string& name) const {
  return std::filesystem::exists(directory_.path() / name);
}

std::string Host::read(const std::string& name) const {
  // A missing file and an empty one read the same, so a test that must tell them apart also calls
  // has.
  return has(name) ? platform::read_whole_file(directory_.path() / name) : std::string();
}

std::string Host::order() const {
  std::istringstream in(read("order.txt"));
  std::string ordered;
  for (std::string line; std::getline(in, line);) {
    // getline leaves the CR in place. On a line of nothing but blanks the search gives npos, npos
    // + 1 is 0, and the whole line is erased.
    line.erase(line.find_last_not_of(" \r") + 1);
    ordered += line + "\n";
  }
  return ordered;
}

std::string Host::run(const Deliverable& deliverable, const std::string& tail,
                      MainDirectory main_directory, const std::string& interpreter) const {
  ProgramRun run;
  run.program = deliverable.program;
  std::istringstream words(tail);
  // Splitting at white space means that no single argument can contain a blank.
  for (std::string word; words >> word;) {
    run.arguments.push_back(word);
  }
  run.directory = directory_.path().string();
  run.environment["COMSPEC"] = interpreter.empty() ? interpreter_program() : interpreter;
  // For kMissing neither spelling of the variable is set here.
  if (main_directory == MainDirectory::kUpperCaseName) {
    run.environment["QUENTRAX"] = this->main_directory();
  } else if (main_directory == MainDirectory::kLowerCaseName) {
    run.environment["quentrax"] = this->main_directory();
  }
  run.first_on_path = STANDIN_DSZ_DIRECTORY;
  run.standard_output = directory_.name("console.out");
  run.standard_error = directory_.name("stderr.out");
  const std::optional<int> status = run_program(run);
  // A wrong exit status marks the test as failed but does not stop it, so the console text is
  // still returned and compared.
  EXPECT_EQ(status, std::optional<int>(0)) << "exit status";

  return with_code_locations_masked(read("console.out"));
}

}  // namespace scenarios
