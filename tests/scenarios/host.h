// A host directory for one scenario: the files the host and the operator
// provide, a run of one of the programs in it, and what the run left.
#pragma once

#include <initializer_list>
#include <string>

#include "testing/test_support.h"

namespace scenarios {

struct Deliverable {
  const char* program;  // path of the built program
  const char* title_line;
  const char* module_name;
  const char* marker;
  const char* batch_list;
};

extern const Deliverable kQuentrax;
extern const Deliverable kTormavel;

// How the host's main directory reaches the program.
enum class MainDirectory { kUpperCaseName, kLowerCaseName, kMissing };

// Lines, each ended with CR LF.
std::string lines(std::initializer_list<std::string> texts);

// The text the program writes before its invocation echo.
std::string banner(const Deliverable& deliverable);

// The echo of the tail "-T1 -B<baud> <marker>01.CTL" and of what was found
// in it.
std::string echo_of_tail(const Deliverable& deliverable, const std::string& baud = "2400");

// The console output with each failure report's code location, after
// checking its form, as UUUU:PPPP.
std::string with_code_locations_masked(const std::string& console);

// The header lines that carry values; the other five are fixed.
struct Header {
  std::string port = "Port 1";                // line 1: the port in column 6
  std::string system_log = "Log SYSTEM.LOG";  // line 5: from column 5
  std::string receive = "Upload  UPLOAD/";    // line 7: from column 9
};

// A control file: the eight header lines, then the body.
std::string control_file(std::initializer_list<std::string> body, const Header& header = {});

// A line of DSZ's work log: the letter in column 1, the byte count right
// aligned in columns 2 to 9, transfer figures up to column 50, and the file
// field from column 51.
std::string work_log_line(char letter, const std::string& count, const std::string& file_field);

// What the stand-in dsz records of its arguments when started with these
// words, separated by blanks: each word between "[" and "]" on a line of its
// own, then "--" (testing/argument_record.h).
std::string arguments_recorded(const std::string& words);

// A path with each "~" turned into a separator: the one of the other
// convention, as DSZ may write it, or the host's own.
std::string foreign_path(std::string path);
std::string host_path(std::string path);

class Host {
 public:
  // Holds FOSSIL.REL and FOSSIL.CAP, whose lines append rel1, rel2 and cap1,
  // cap2 to order.txt, and SYSTEM.LOG with one earlier entry.
  Host();

  // The host's main directory, ending with a separator.
  std::string main_directory() const;
  void write(const std::string& name, const std::string& bytes) const;
  bool has(const std::string& name) const;
  std::string read(const std::string& name) const;  // empty when missing

  // The lines of order.txt, without line ends or trailing blanks (those
  // belong to the interpreter), each followed by "\n".
  std::string order() const;

  // Runs the program in this directory with the command tail split into
  // words, the stand-in DSZ first on PATH and COMSPEC naming the interpreter
  // (empty: the one of the system's scenarios); returns its console output
  // with each code location's digits as UUUU:PPPP (after checking their form).
  std::string run(const Deliverable& deliverable, const std::string& tail,
                  MainDirectory main_directory = MainDirectory::kUpperCaseName,
                  const std::string& interpreter = "") const;

 private:
  platform::TestDirectory directory_;
};

}  // namespace scenarios
