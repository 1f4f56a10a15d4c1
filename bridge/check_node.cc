/*
 * Answers --check by testing a node's setup piece by piece and collecting sentences, so that one
 * run reports several problems instead of stopping at the first. answer_check recognises the
 * command line and check_node runs the checks, which share one Findings passed by reference. The
 * control file is read before the upload directory, system log and port are judged, because
 * ControlFacts carries those fields from it to the later checks. Faults are printed before notes,
 * and they alone decide the exit status. Several checks compare with the current directory, so the
 * answer holds only for the directory the program is started in.
 */
#include "bridge/check_node.h"

#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/check_environment.h"
#include "bridge/command_values.h"
#include "bridge/control_file.h"
#include "bridge/write_report.h"
#include "platform/failure.h"
#include "platform/host_paths.h"
#include "platform/node_setup.h"
#include "platform/pass_protection.h"
#include "platform/process.h"
#include "platform/text_files.h"

namespace bridge {
namespace {

// Printed last, and only when there are no faults; notes do not hold it back.
constexpr std::string_view kAllWell = "All is well: a pass started here finds what it needs.";

// The port DSZ is told of when no control file names one.
constexpr std::string_view kDefaultPort = "1";

// Faults first, each making the check fail, then what the sysop should
// know of the node.
struct Findings {
  std::vector<Text> faults;
  std::vector<Text> notes;

  // For lines the platform code has already judged, where the fault flag picks the list. The
  // checks in this file know which kind they have and push to a list directly.
  void add(platform::SetupLine line) {
    (line.fault ? faults : notes).push_back(std::move(line.text));
  }
};

// Only a space parts words. `-T2 -B2400 X.CTL` gives X.CTL, a tail without a space is returned
// whole, and one that ends with a space gives an empty word.
Text last_word(const Text& tail) {
  const auto blank = tail.rfind(' ');
  return blank == Text::npos ? tail : tail.substr(blank + 1);
}

// Adds at most one fault. The blank is looked for first, because the marker test sees only the
// tail's last word: for a tail `--check my dir/X.CTL` that is dir/X.CTL, not the whole name. The
// tail comes from the platform, so platform::set_program_arguments must have been called before.
void check_control_file_name(const VariantProfile& profile, const Text& name, Findings& findings) {
  const Text tail = platform::command_tail();
  if (name.find(' ') != Text::npos) {
    findings.faults.push_back("The control file's name " + name +
                              " holds a blank: a pass takes the name from the last word of its "
                              "command line, " +
                              last_word(tail) + "; keep blanks out of the control file's path.");
  } else if (!names_control_file(profile, tail)) {
    const Text marker{profile.directory_marker};
    findings.faults.push_back("The control file's name " + name + " does not hold " + marker +
                              ": a pass would fail before reading it; have the host name it " +
                              marker + "01.CTL or the like.");
  }
}

// The tests build on each other and at most one fault results: the ending is looked at only in a
// value that is set, and the directory compared only when the ending is right. On POSIX, started
// in /bbs, the value /bbs/ passes while /bbs stops at the missing separator.
void check_main_directory(const Text& main_directory, Findings& findings) {
  const Text separator = platform::host_separator();
  const Text here = platform::full_path(".");
  if (main_directory.empty()) {
    findings.faults.push_back(
        "QUENTRAX is not set: a pass would transfer nothing; set it (or quentrax) to this "
        "directory, " +
        here + ".");
  } else if (!main_directory.ends_with(separator)) {
    findings.faults.push_back("QUENTRAX (" + main_directory + ") does not end with " + separator +
                              ": DSZ would not find the batch list; end it with " + separator +
                              ".");
  } else if (!platform::same_directory(main_directory, ".")) {
    findings.faults.push_back("QUENTRAX (" + main_directory + ") is not this directory (" + here +
                              "): DSZ would be given the batch list lying there, not this "
                              "pass's; set it to " +
                              here + ".");
  }
}

// Gives exactly one line: a fault from one of the three early returns, or the note at the end.
void check_work_log(Findings& findings) {
  const Text work_log{kWorkLogName};
  const std::optional<Text> variable = platform::environment_variable("DSZLOG");
  // Unset and set but empty both become an empty name here, so the optional is kept to tell them
  // apart in the next test.
  const Text named = variable.value_or("");
  if (variable && named.empty()) {
    findings.faults.push_back(
        "DSZLOG is set but empty: DSZ could open no work log, and would "
        "transfer nothing; set DSZLOG=" +
        work_log + ".");
    return;
  }
  // An empty name can only mean an unset variable by now, since the set but empty case has
  // returned. Whether that is a fault depends on the platform.
  if (named.empty() && !platform::work_log_kept_without_dszlog()) {
    findings.faults.push_back(
        "DSZLOG is not set: DSZ would keep no work log, and the result log "
        "would credit nothing; set DSZLOG=" +
        work_log + ".");
    return;
  }
  if (!named.empty() && !platform::names_file_here(named, work_log)) {
    findings.faults.push_back("DSZLOG (" + named + ") is not " + work_log +
                              " in this directory: DSZ would write its work log there, and the "
                              "result log would credit nothing; set DSZLOG=" +
                              work_log + ".");
    return;
  }
  // With DSZLOG unset the default name is shown; otherwise the sysop's own value is, made into a
  // full path.
  findings.notes.push_back(
      "The work log DSZ writes: " + platform::full_path(named.empty() ? work_log : named) + ".");
}

// What the control file holds, read as a pass reads it.
struct ControlFacts {
  // The default stays when no control file is given, or when it is unreadable, cut short or of a
  // local session, so the interpreter check still has a port to work with.
  Text port{kDefaultPort};
  bool read = false;  // a control file of a transfer, header whole
  // This and the system log path are filled in only when `read` is true.
  Text upload_directory;
  Text system_log;
};

// Reads the whole file before anything is judged, so that the callers can pick header lines by
// index. A platform::Failure raised on the way is left to check_control_file, which turns it into
// a fault.
std::vector<Text> control_lines(const Text& name) {
  std::vector<Text> lines;
  platform::open_for_reading(kControlFile, name);
  while (!platform::at_end(kControlFile)) {
    lines.push_back(platform::read_line(kControlFile));
  }
  platform::close_file(kControlFile);
  return lines;
}

// The body as the pass reads it: a fault when it would be abandoned, or
// when it names nothing to transfer and the pass would start the
// interpreter with no command.
void check_body(const Text& name, const std::vector<Text>& lines, Findings& findings) {
  // Header extras are passed over only until the first other line. From then on each line is
  // judged as a body line, even one that looks like an extra.
  bool in_body = false;
  for (std::size_t index = kHeaderLines; index < lines.size(); ++index) {
    const Text& line = lines[index];
    if (!in_body && is_header_extra(line)) {
      continue;
    }
    in_body = true;
    const BodyLine kind = body_line_kind(line);
    // A receive line settles the body, so nothing after it is looked at; after a send line the
    // loop goes on to the next.
    if (kind == BodyLine::kReceive) {
      return;
    }
    if (kind == BodyLine::kOther) {
      findings.faults.push_back("The control file " + name + " would be abandoned: its line " +
                                std::to_string(index + 1) + " (" + line +
                                ") is neither Send nor Get, the only lines a body may hold.");
      return;
    }
  }
  // Reached with in_body still false when the file ends with its header or holds only header
  // extras after it.
  if (!in_body) {
    findings.faults.push_back(
        "The control file " + name +
        " names nothing to send or receive: a pass would start the interpreter by itself, "
        "reading commands from standard input; the host must write Send or Get lines.");
  }
}

// Three early returns leave `read` false: an unreadable file, a local session and a header cut
// short. The local session is the one that adds no fault.
ControlFacts check_control_file(const Text& name, Findings& findings) {
  ControlFacts facts;
  std::vector<Text> lines;
  try {
    lines = control_lines(name);
  } catch (const platform::Failure&) {
    findings.faults.push_back("The control file " + name +
                              " cannot be read: a pass would fail on it; name the file the "
                              "host writes.");
    return facts;
  }
  // Tested before the header's length, so a local session's file is not faulted for being short.
  // The test for an empty list must stay in front, as front() needs a line.
  if (!lines.empty() && is_local_session(lines.front())) {
    return facts;
  }
  // Also guards the indexing below: the header line numbers used there must not exceed
  // kHeaderLines.
  if (lines.size() < kHeaderLines) {
    findings.faults.push_back("The control file " + name + " ends within its header (" +
                              std::to_string(lines.size()) + " of " + std::to_string(kHeaderLines) +
                              " lines): the pass would fail reading it; the host must write "
                              "the whole header.");
    return facts;
  }
  facts.read = true;
  facts.port = port_number(lines.front());
  if (facts.port.empty() || facts.port < "1" || facts.port > "9") {
    findings.faults.push_back("The control file's port (line 1, column 6) is \"" + facts.port +
                              "\", not a number from 1 to 9: DSZ would refuse it; the host "
                              "must write the node's port there.");
    // Cleared once the message has quoted it, so the interpreter check gets an empty port instead
    // of the refused text or the default.
    facts.port.clear();
  }
  facts.system_log = system_log_path(lines[kSystemLogLine - 1]);
  facts.upload_directory = upload_directory(lines[kUploadLine - 1]);
  check_body(name, lines, findings);
  // Added even when the port or the body was faulted, since the path is derived from the control
  // file's name alone.
  findings.notes.push_back(
      "The result log the host reads: " + platform::full_path(result_log_path(name)) + ".");
  return facts;
}

// Where uploads land: the Uploads field, whatever the body (the host writes
// the same field for a send).
void check_upload_directory(const Text& field, Findings& findings) {
  // An all-blank field must return before the trimming below, which needs a first non-blank
  // position. For "  up/  " that position is 2 and the last is 4, so 4 - 2 + 1 = 3 characters are
  // kept: "up/".
  const auto start = field.find_first_not_of(' ');
  if (start == Text::npos) {
    findings.faults.push_back(
        "The control file's Uploads field (line 7, from column 9) is blank: uploads would land "
        "in this directory, beside the pass's own files; have the host name an upload "
        "directory there.");
    return;
  }
  // DSZ is given the field without the blanks around it.
  const Text upload = field.substr(start, field.find_last_not_of(' ') - start + 1);
  const Text said = "The upload directory " + upload;
  // Takes the whole field, as value_refusal itself disregards the blanks around a value. It comes
  // before the disk is looked at, so a path the pass would refuse is reported for that reason and
  // not as missing.
  if (const Text refusal = value_refusal(field, ValuePlace::kDszWord); !refusal.empty()) {
    findings.faults.push_back(said + " " + refusal +
                              ": the pass would refuse to start DSZ; have the host name one "
                              "without it.");
    return;
  }
  switch (platform::path_kind(upload)) {
    case platform::PathKind::kMissing:
      findings.faults.push_back(said +
                                " does not exist: every upload would fail; make it, or have "
                                "the host name one that does.");
      return;
    case platform::PathKind::kOther:
      findings.faults.push_back(said +
                                " is not a directory: every upload would fail; have the host "
                                "name a directory.");
      return;
    case platform::PathKind::kDirectory:
      break;
  }
  // When uploads go to this directory, its permissions are left to check_directory, which tests
  // them in any case; so the same finding is not given twice.
  if (platform::same_directory(upload, ".")) {
    findings.faults.push_back(said +
                              " is this directory: uploads would lie beside the pass's scripts "
                              "and logs; have the host name a directory of their own.");
  } else if (platform::writable_by_others(upload)) {
    findings.faults.push_back(said +
                              " may be written by accounts other than this one and its group: "
                              "they could plant files among the uploads; take their write "
                              "permission away (chmod o-w).");
  }
}

// Tests only whether the path can stand after ">>" in a command line, not whether the file exists
// or can be written. An empty path passes, while logs/a|b is refused for its "|".
void check_system_log(const Text& system_log, Findings& findings) {
  if (const Text refusal = value_refusal(system_log, ValuePlace::kAppendedFile); !refusal.empty()) {
    findings.faults.push_back("The system log " + system_log + " " + refusal +
                              ": the pass would not append the work log to it; have the host "
                              "name one without it.");
  }
}

// Without an interpreter the check ends after one fault, because transfer_setup is asked about
// that very program.
void check_interpreter(const Text& port, Findings& findings) {
  const platform::CommandInterpreter interpreter = platform::command_interpreter();
  if (interpreter.program.empty()) {
    // The words the pass writes on standard error, as a sentence with the
    // fix.
    Text line = interpreter.missing + "; set COMSPEC to one, or install comshell there.";
    // toupper is defined only for EOF and values an unsigned char can hold, so a byte above 0x7F
    // in a signed char has to be cast first. front() is valid because text was just appended.
    line.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(line.front())));
    findings.faults.push_back(line);
    return;
  }
  for (platform::SetupLine& line : platform::transfer_setup(interpreter.program, port)) {
    findings.add(std::move(line));
  }
}

// Adds notes only, so a missing script never changes the exit status. The release script has one
// fixed name, while the capture script's name comes from the profile.
void check_scripts(const VariantProfile& profile, Findings& findings) {
  // A pass skips a missing script, as it should where no driver holds the
  // port.
  const struct {
    std::string_view role;
    std::string_view name;
    std::string_view when_right;
  } scripts[] = {
      {"release", kReleaseScriptName, "where no driver holds the port (a telnet node)"},
      {"capture", profile.capture_script_name, "where no driver is to take the port back"},
  };
  for (const auto& script : scripts) {
    if (!platform::file_present(Text{script.name})) {
      findings.notes.push_back("The " + Text{script.role} + " script " + Text{script.name} +
                               " is not in this directory: a pass skips it, as is right " +
                               Text{script.when_right} + ".");
    }
  }
}

// The two tests are independent, and both faults can be given in one run.
void check_directory(Findings& findings) {
  if (platform::writable_by_others(".")) {
    findings.faults.push_back("This directory (" + platform::full_path(".") +
                              ") may be written by accounts other than this one and its group: "
                              "they could plant a script the pass runs; take their write "
                              "permission away (chmod o-w).");
  }
  if (platform::current_directory_held()) {
    findings.faults.push_back(
        "Another pass holds this directory: a pass started now would transfer "
        "nothing; each node needs a directory of its own.");
  }
}

// With an empty name the checks of the control file are left out and the rest still run, with the
// default port.
int check_node(const VariantProfile& profile, const Text& control_file) {
  Findings findings;
  if (!control_file.empty()) {
    check_control_file_name(profile, control_file, findings);
  }
  check_main_directory(main_directory_value(), findings);
  ControlFacts facts;
  if (!control_file.empty()) {
    facts = check_control_file(control_file, findings);
  }
  // Without this test, a local session or an unreadable file would also be faulted for a blank
  // Uploads field, because the field is empty then.
  if (facts.read) {
    check_upload_directory(facts.upload_directory, findings);
    check_system_log(facts.system_log, findings);
  }
  check_work_log(findings);
  check_interpreter(facts.port, findings);
  check_scripts(profile, findings);
  check_directory(findings);
  std::vector<Text> lines = std::move(findings.faults);
  // Has to be taken before the notes are joined on, or a single note would make a sound node fail
  // the check.
  const bool well = lines.empty();
  lines.insert(lines.end(), findings.notes.begin(), findings.notes.end());
  if (well) {
    lines.emplace_back(kAllWell);
  }
  Text output;
  for (const Text& line : lines) {
    output += line + "\n";
  }
  platform::write_standard_output(output);
  return well ? 0 : 1;
}

}  // namespace

// The marker may stand anywhere in the last word, including its directory part, and upper and
// lower case count as different. An empty tail is false. bridge_program::run uses the same test to
// decide whether to add its hint about --help.
bool names_control_file(const VariantProfile& profile, const Text& tail) {
  return !tail.empty() && last_word(tail).find(profile.directory_marker) != Text::npos;
}

// An empty result tells the caller to go on with a pass, so --check counts only as the first word.
std::optional<int> answer_check(const VariantProfile& profile, int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != "--check") {
    return std::nullopt;
  }
  // argc includes the program's name: `--check X.CTL` makes 3, and one more word is refused. A
  // name with a blank therefore reaches the check only when it is quoted into one word.
  if (argc > 3) {
    platform::write_standard_output("--check takes at most one word: the control file's name.\n");
    return 1;
  }
  // An empty word given as the name is treated like no name at all.
  return check_node(profile, argc == 3 ? Text(argv[2]) : Text());
}

}  // namespace bridge
