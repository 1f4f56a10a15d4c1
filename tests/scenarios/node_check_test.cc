// --check: a node's setup looked at from the host directory, with a good
// node as the start and one thing changed at a time. dsz, lrzsz and the
// port are looked at on POSIX only; Windows runs a DSZ of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_paths.h"
#include "platform/pass_protection.h"
#include "tests/scenarios/host.h"
#include "tests/scenarios/program_run.h"
#ifdef COMSHELL_PROGRAM
#include <unistd.h>

#include "testing/child_runs.h"
#endif

namespace scenarios {
namespace {

namespace fs = std::filesystem;

// Closes the expected output of the rows with status 0, after the notes and after a notice of a
// script that is not there. A row with a fault leaves it out, so its output ends with the notes.
constexpr const char* kAllWell = "All is well: a pass started here finds what it needs.\n";
// What the node's sz answers to --version.
constexpr const char* kLrzszVersion = "sz (lrzsz) 0.12.21rc";

// A node as a sysop sets it up: the main directory and the work log named,
// both scripts, a control file and its upload directory in the host
// directory; on POSIX comshell with dsz beside it, lrzsz on PATH and port 1
// a terminal.
struct Node {
  // Builds the good node in full, so a test changes what it needs afterwards and then calls
  // check(). The deliverable picks the program alone: the control file is named with kQuentrax's
  // marker whichever is given, so a node for kTormavel must set control_file_name and write that
  // file itself.
  explicit Node(const Deliverable& deliverable = kQuentrax) {
    run.program = deliverable.program;
    run.directory = main();
    run.environment["QUENTRAX"] = main();
    run.environment["DSZLOG"] = main() + "DSZWORK.LOG";
    // Named outright, so that the search for an interpreter plays no part unless a test erases
    // COMSPEC.
    run.environment["COMSPEC"] = interpreter_program();
    run.first_on_path = STANDIN_DSZ_DIRECTORY;
    // Modes of their own, whatever the umask: writable by this account only.
    fs::permissions(main(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // The default header's upload line names UPLOAD/, so without this directory the good node
    // would already have a fault.
    make_directory("UPLOAD");
#ifdef COMSHELL_PROGRAM
    // The slave side of a real terminal pair, since the check tells a terminal from a plain file,
    // a directory or another device. The default header is for port 1, hence DSZPORT1.
    run.environment["DSZPORT1"] = ttyname(port.slave());
    // An sz whose version the lines can name; rz, sb and rb are lrzsz's own.
    make_directory("lrzsz");
    // The script prints the same constant that lrzsz_note() expects, so the two cannot drift
    // apart. The single quotes keep the shell from acting on the parentheses in the version.
    host.write("lrzsz/sz", std::string("#!/bin/sh\necho '") + kLrzszVersion + "'\n");
    // Gives the script its execute permission, without which it could not be started as a program
    // found on PATH.
    fs::permissions(main() + "lrzsz/sz", fs::perms::owner_all);
    // Replaces the value set above. The lrzsz directory goes first so that this sz is found ahead
    // of one installed on the machine.
    run.first_on_path = main() + "lrzsz:" + STANDIN_DSZ_DIRECTORY;
#endif
    // Both outputs land in the node's own directory, where check() reads them back by name and
    // names_in() has to pass over them.
    run.standard_output = main() + "stdout.out";
    run.standard_error = main() + "stderr.out";
    host.write(control_file_name, control_file({"Send A.TXT"}));
  }

  // The path ends with its separator, and the tests rely on that: they append file names straight
  // to it.
  std::string main() const {
    return host.main_directory();
  }

  // The separator that ends the main directory.
  std::string separator() const {
    // Taken from the path itself, so expected texts use the same character as the host directory
    // on either platform. The path must not be empty, or substr would throw.
    return main().substr(main().size() - 1);
  }

  // Makes one level only, so the parent must exist. The mode is then set to 0750 outright, because
  // a loose umask could otherwise leave the directory writable by others, which the check reports
  // as a fault.
  void make_directory(const std::string& name) const {
    fs::create_directory(main() + name);
    fs::permissions(main() + name,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }

  // Replaces the constructor's control file with one of a single body line under the given header.
  // Rows that need more body lines, or none, or a broken header write the file themselves.
  void write_control_file(const std::string& body_line, const Header& header) const {
    host.write(control_file_name, control_file({body_line}, header));
  }

  Host host;
#ifdef COMSHELL_PROGRAM
  // Held as a member so that the terminal named in DSZPORT1 is still there when check() runs the
  // program.
  platform::TerminalPair port;
#endif
  // What the program will be started with. Tests change its environment and path between the
  // constructor and check(); its arguments are set anew by check().
  ProgramRun run;
  // The name handed to the program, relative to the main directory. The result log's expected name
  // follows from it, case included: QUENTR01.CTL gives QUENTR01.LOG. Changing it does not rename
  // the file already written.
  std::string control_file_name = std::string(kQuentrax.marker) + "01.CTL";
  // When false, --check stands alone and the check says nothing of a result log, as there is no
  // name to derive one from.
  bool name_control_file = true;  // the word after --check
};

// The status stays optional and is compared with std::optional<int>(n). A run that yields no
// status then fails the comparison, with no empty value being read.
struct Outcome {
  std::optional<int> status;
  std::string output;
  std::string error;
};

// Runs the program on the node as it now stands. The arguments are assigned, not added to, so one
// node can be checked several times with changes in between, as the TORMAVEL test does.
Outcome check(Node& node) {
  node.run.arguments = {"--check"};
  if (node.name_control_file) {
    node.run.arguments.push_back(node.control_file_name);
  }
  // The run comes first and on its own, since the two output files are read for what this run left
  // in them.
  const std::optional<int> status = run_program(node.run);
  return {status, node.host.read("stdout.out"), node.host.read("stderr.out")};
}

// The lines that say what the node will use.
std::string result_log_note(const Node& node, const std::string& name = "QUENTR01.LOG") {
  // The name is given where the control file's differs from the default: NODE01.CTL calls for
  // NODE01.LOG. Rows whose control file cannot be read, ends within its header or is a local
  // session expect no such line.
  return "The result log the host reads: " + node.main() + name + ".\n";
}

// The name is spelled as DSZLOG spells it, so a row that sets dszwork.log must pass that. A row
// where DSZLOG itself is at fault leaves the line out.
std::string work_log_note(const Node& node, const std::string& name = "DSZWORK.LOG") {
  return "The work log DSZ writes: " + node.main() + name + ".\n";
}

// Empty on Windows, where lrzsz is not looked at. Rows shared by both platforms can therefore add
// it without a condition of their own; node is then unused, hence the attribute.
std::string lrzsz_note([[maybe_unused]] const Node& node) {
#ifdef COMSHELL_PROGRAM
  return "lrzsz: " + node.main() + "lrzsz/sz says " + kLrzszVersion + ".\n";
#else
  return "";
#endif
}

// The order is part of what is tested: result log, work log, lrzsz. Outputs are compared whole, so
// a row that lacks one of the three joins the others by hand in the same order.
std::string notes(const Node& node) {
  return result_log_note(node) + work_log_note(node) + lrzsz_note(node);
}

// The node's files after the check are the ones before it, but for the
// check's own output.
std::vector<std::string> names_in(const Node& node) {
  // Collects the names at the top level only: directory_iterator does not go down into UPLOAD or
  // other subdirectories, and contents are not compared.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(node.main())) {
    const std::string name = entry.path().filename().string();
    if (name != "stdout.out" && name != "stderr.out") {
      names.push_back(name);
    }
  }
  // The order in which directory_iterator gives entries is unspecified, so two listings can be
  // compared only once sorted.
  std::sort(names.begin(), names.end());
  return names;
}

// Each change to a good node, what the check then says, and its status.
struct Row {
  // Shown by SCOPED_TRACE beside a failure, to tell which row of the table it came from.
  const char* what;
  // A plain function pointer, so the lambdas in the tables can capture nothing and must work from
  // the node they are given. The expected text is built there because it holds paths of that
  // node's directory. An empty string means the row is to be left out.
  std::string (*change)(Node&);  // makes the change, gives the whole output
  // 0 for a node that is well, notices included, and 1 as soon as there is a fault.
  int status;
};

// Runs the rows between two pointers, so tables of different lengths share it. The expectations
// are of the non-fatal kind: a row that fails does not keep the later ones from running.
void check_rows(const Row* begin, const Row* end) {
  for (const Row* row = begin; row != end; ++row) {
    SCOPED_TRACE(row->what);
    // A new node for each row, so that one row's change cannot reach the next.
    Node node;
    // The change has to come before the listing and the run: files that it adds or removes belong
    // to the state the check finds.
    const std::string expected = row->change(node);
    if (expected.empty()) {
      continue;  // this machine cannot show it (the row says why)
    }
    // Taken after the change and before the run, so a difference afterwards can only have come
    // about while the program ran.
    const std::vector<std::string> before = names_in(node);
    const Outcome outcome = check(node);
    EXPECT_EQ(outcome.output, expected);
    EXPECT_EQ(outcome.status, std::optional<int>(row->status));
    EXPECT_EQ(outcome.error, "");
    // Nothing ran, nothing was written.
    EXPECT_EQ(names_in(node), before);
  }
}

// A node that works gets "All is well", whatever it lacks that a pass does
// without.
const Row kWellRows[] = {
    {"quentrax with its control file", [](Node& node) { return notes(node) + kAllWell; }, 0},
    {"quentrax without a control file",
     [](Node& node) {
       // With no control file named there is no result log to tell of, so notes() cannot be used
       // here and the remaining two lines are joined by hand.
       node.name_control_file = false;
       return work_log_note(node) + lrzsz_note(node) + kAllWell;
     },
     0},
    {"an Opus header and a receive",
     [](Node& node) {
       // Help and FilesBbs are accepted here because they stand between the header and the first
       // Send or Get. The same Help line after a Send is a fault, as a row of kFaultRows shows.
       node.host.write(node.control_file_name,
                       control_file({"Help /bbs/help/", "FilesBbs /bbs/files.bbs", "Get UPLOAD/"}));
       return notes(node) + kAllWell;
     },
     0},
    {"a receive whose Get line names the main directory: files land in the Uploads field's",
     [](Node& node) {
       // A Get line naming the main directory is no fault, while an upload line in the header
       // naming it is. The check judges the directory by the header's field.
       node.host.write(node.control_file_name, control_file({"Get ."}));
       return notes(node) + kAllWell;
     },
     0},
    {"a local session",
     [](Node& node) {
       // Keyboard is the whole file, with no header before it. This is not taken for a header cut
       // short, and no result log is named.
       node.host.write(node.control_file_name, lines({"Keyboard"}));
       return work_log_note(node) + lrzsz_note(node) + kAllWell;
     },
     0},
    {"the control file's name in lower case, as the tail is upper-cased",
     [](Node& node) {
       // The marker is accepted in either case, and the result log follows the spelling given:
       // quentr01.ctl leads to quentr01.log. Where file names are case-sensitive, the
       // constructor's QUENTR01.CTL still lies beside it.
       node.control_file_name = "quentr01.ctl";
       node.host.write(node.control_file_name, control_file({"Send A.TXT"}));
       return result_log_note(node, "quentr01.log") + work_log_note(node) + lrzsz_note(node) +
              kAllWell;
     },
     0},
    {"DSZLOG relative to the node",
     [](Node& node) {
       // A relative DSZLOG is taken from the node's directory, and the note still gives the full
       // path, so the expected text is that of the unchanged node.
       node.run.environment["DSZLOG"] = "DSZWORK.LOG";
       return notes(node) + kAllWell;
     },
     0},
    {"DSZLOG in lower case, found as the pass finds it",
     [](Node& node) {
       node.run.environment["DSZLOG"] = node.main() + "dszwork.log";
       return result_log_note(node) + work_log_note(node, "dszwork.log") + lrzsz_note(node) +
              kAllWell;
     },
     0},
    {"no release script, as on a telnet node",
     [](Node& node) {
       // A script that is not there makes a notice, not a fault: it comes after the notes, All is
       // well still follows, and the status stays 0.
       fs::remove(node.main() + "FOSSIL.REL");
       return notes(node) +
              "The release script FOSSIL.REL is not in this directory: a pass skips it, as is "
              "right where no driver holds the port (a telnet node).\n" +
              kAllWell;
     },
     0},
    {"no capture script",
     [](Node& node) {
       // The file removed is FOSSIL.CAP, but the notice spells it Fossil.cap, as QUENTRAX does.
       // TORMAVEL's notice spells it in capitals, which its own test below pins down.
       fs::remove(node.main() + "FOSSIL.CAP");
       return notes(node) +
              "The capture script Fossil.cap is not in this directory: a pass skips it, as is "
              "right where no driver is to take the port back.\n" +
              kAllWell;
     },
     0},
#ifdef COMSHELL_PROGRAM
    {"DSZLOG unset: dsz writes DSZWORK.LOG all the same",
     [](Node& node) {
       // Well on POSIX only. On Windows an unset DSZLOG is a fault and has its row in kFaultRows.
       node.run.environment.erase("DSZLOG");
       return notes(node) + kAllWell;
     },
     0},
    {"an sz that tells no version",
     [](Node& node) {
       // An sz that fails without a word is still an lrzsz that was found, so the line changes but
       // the node stays well.
       node.host.write("lrzsz/sz", "#!/bin/sh\nexit 1\n");
       return result_log_note(node) + work_log_note(node) + "lrzsz: " + node.main() +
              "lrzsz/sz --version says nothing.\n" + kAllWell;
     },
     0},
    {"an upload directory of the group, writable by it",
     [](Node& node) {
       // Adds to the mode instead of replacing it: 0750 becomes 0770. Write permission for the
       // group is accepted, while the same for others is a fault.
       fs::permissions(node.main() + "UPLOAD", fs::perms::group_write, fs::perm_options::add);
       return notes(node) + kAllWell;
     },
     0},
#endif
};

TEST(NodeCheck, AGoodNodeIsWell) {
  check_rows(std::begin(kWellRows), std::end(kWellRows));
}

// Checking a node must not leave its directory claimed, or a pass started next would find it held.
TEST(NodeCheck, TheDirectoryIsLetGo) {
  Node node;
  EXPECT_EQ(check(node).status, std::optional<int>(0));
  const fs::path saved = fs::current_path();
  // The question is asked of the current directory, so the test has to step into the node first.
  // It steps back afterwards because the working directory belongs to the whole test process and
  // later tests share it.
  fs::current_path(node.main());
  EXPECT_FALSE(platform::current_directory_held());
  fs::current_path(saved);
}

// Each fault on a line of its own, which says what would go wrong and how
// to mend it.
const Row kFaultRows[] = {
    {"QUENTRAX unset",
     [](Node& node) {
       node.run.environment.erase("QUENTRAX");
       return "QUENTRAX is not set: a pass would transfer nothing; set it (or quentrax) to this "
              "directory, " +
              node.main() + ".\n" + notes(node);
     },
     1},
    {"QUENTRAX without its separator",
     [](Node& node) {
       // Cuts off just the last character, the separator. The directory named is still the right
       // one, so the missing separator is the one fault expected.
       const std::string bare = node.main().substr(0, node.main().size() - 1);
       node.run.environment["QUENTRAX"] = bare;
       return "QUENTRAX (" + bare + ") does not end with " + platform::host_separator() +
              ": DSZ would not find the batch list; end it with " + platform::host_separator() +
              ".\n" + notes(node);
     },
     1},
    {"QUENTRAX naming another node's directory",
     [](Node& node) {
       // The other directory really exists and its name ends with a separator, so what is wrong
       // with QUENTRAX is only that it names a different place.
       node.make_directory("node2");
       const std::string other = node.main() + "node2" + node.separator();
       node.run.environment["QUENTRAX"] = other;
       return "QUENTRAX (" + other + ") is not this directory (" + node.main() +
              "): DSZ would be given the batch list lying there, not this pass's; set it to " +
              node.main() + ".\n" + notes(node);
     },
     1},
    {"DSZLOG naming another file",
     [](Node& node) {
       // Right directory, wrong file name. The work log's note is left out, as in the other rows
       // where DSZLOG is at fault, while the result log and lrzsz are still told of.
       node.run.environment["DSZLOG"] = node.main() + "DSZ.LOG";
       return "DSZLOG (" + node.main() +
              "DSZ.LOG) is not DSZWORK.LOG in this directory: DSZ would write its work log "
              "there, and the result log would credit nothing; set DSZLOG=DSZWORK.LOG.\n" +
              result_log_note(node) + lrzsz_note(node);
     },
     1},
    {"DSZLOG naming the work log of another directory",
     [](Node& node) {
       // The opposite case: the right file name in another directory. Comparing the last part of
       // the path alone would let this one through.
       node.make_directory("node2");
       const std::string other = node.main() + "node2" + node.separator() + "DSZWORK.LOG";
       node.run.environment["DSZLOG"] = other;
       return "DSZLOG (" + other +
              ") is not DSZWORK.LOG in this directory: DSZ would write its work log there, and "
              "the result log would credit nothing; set DSZLOG=DSZWORK.LOG.\n" +
              result_log_note(node) + lrzsz_note(node);
     },
     1},
    {"DSZLOG set but empty",
     [](Node& node) {
       // Empty must be kept apart from unset. On POSIX an unset DSZLOG is well, and on Windows it
       // is a fault with a different text.
       node.run.environment["DSZLOG"] = "";
       return "DSZLOG is set but empty: DSZ could open no work log, and would transfer nothing; "
              "set DSZLOG=DSZWORK.LOG.\n" +
              result_log_note(node) + lrzsz_note(node);
     },
     1},
    {"a control file's name without the program's marker",
     [](Node& node) {
       // The file exists and is well formed, so its name is the only fault. The result log's name
       // is still derived from it, as NODE01.LOG.
       node.control_file_name = "NODE01.CTL";
       node.host.write(node.control_file_name, control_file({"Send A.TXT"}));
       return "The control file's name NODE01.CTL does not hold QUENTR: a pass would fail "
              "before reading it; have the host name it QUENTR01.CTL or the like.\n" +
              result_log_note(node, "NODE01.LOG") + work_log_note(node) + lrzsz_note(node);
     },
     1},
    {"an upload directory that does not exist",
     [](Node& node) {
       // fs::remove takes away a directory only when it is empty, which UPLOAD is, as nothing was
       // put into it.
       fs::remove(node.main() + "UPLOAD");
       return "The upload directory UPLOAD/ does not exist: every upload would fail; make it, "
              "or have the host name one that does.\n" +
              notes(node);
     },
     1},
    {"the upload line naming the main directory",
     [](Node& node) {
       Header header;
       // The directory starts at column 9 of the line. Upload with two blanks and Uploads with one
       // both fill the first eight columns.
       header.receive = "Upload  " + node.main();
       node.write_control_file("Send A.TXT", header);
       return "The upload directory " + node.main() +
              " is this directory: uploads would lie beside the pass's scripts and logs; have "
              "the host name a directory of their own.\n" +
              notes(node);
     },
     1},
    {"another pass holding the directory",
     [](Node& node) {
       // The test holds it for the rest of its run.
       const fs::path saved = fs::current_path();
       // The claim is made on the current directory, so the test enters the node before claiming
       // it. As the expected output shows, the claim lasts after the test has gone back to its old
       // directory.
       fs::current_path(node.main());
       EXPECT_EQ(platform::claim_current_directory(), platform::DirectoryClaim::kOurs);
       fs::current_path(saved);
       return "Another pass holds this directory: a pass started now would transfer nothing; "
              "each node needs a directory of its own.\n" +
              notes(node);
     },
     1},
    {"a body line the pass abandons",
     [](Node& node) {
       node.host.write(node.control_file_name, control_file({"Send A.TXT", "Receive B.TXT"}));
       return "The control file " + node.control_file_name +
              " would be abandoned: its line 10 (Receive B.TXT) is neither Send nor Get, the "
              "only lines a body may hold.\n" +
              notes(node);
     },
     1},
    {"a Help line within the body",
     [](Node& node) {
       node.host.write(node.control_file_name, control_file({"Send A.TXT", "Help /bbs/help/"}));
       return "The control file " + node.control_file_name +
              " would be abandoned: its line 10 (Help /bbs/help/) is neither Send nor Get, the "
              "only lines a body may hold.\n" +
              notes(node);
     },
     1},
    {"a header and nothing after it",
     [](Node& node) {
       // The header is complete here, so the result log is still told of. That sets this fault
       // apart from a header that ends too soon.
       node.host.write(node.control_file_name, control_file({}));
       return "The control file " + node.control_file_name +
              " names nothing to send or receive: a pass would start the interpreter by itself, "
              "reading commands from standard input; the host must write Send or Get lines.\n" +
              notes(node);
     },
     1},
    {"a header of Opus's extra lines only",
     [](Node& node) {
       // Help is skipped as an extra line of the header and does not count as work, so the file is
       // judged like one with no body at all.
       node.host.write(node.control_file_name, control_file({"Help /bbs/help/"}));
       return "The control file " + node.control_file_name +
              " names nothing to send or receive: a pass would start the interpreter by itself, "
              "reading commands from standard input; the host must write Send or Get lines.\n" +
              notes(node);
     },
     1},
    {"a header one line short",
     [](Node& node) {
       // Seven lines, one fewer than a header has: the edge of the count. With the header
       // unfinished, no result log is named.
       node.host.write(node.control_file_name,
                       lines({"Port 1", "Task 1", "Baud 2400", "Time 60", "Log SYSTEM.LOG",
                              "Node 1", "Upload  UPLOAD/"}));
       return "The control file " + node.control_file_name +
              " ends within its header (7 of 8 lines): the pass would fail reading it; the host "
              "must write the whole header.\n" +
              work_log_note(node) + lrzsz_note(node);
     },
     1},
    {"a header cut short",
     [](Node& node) {
       node.host.write(node.control_file_name, lines({"Port 1", "Task 1", "Baud 2400"}));
       return "The control file " + node.control_file_name +
              " ends within its header (3 of 8 lines): the pass would fail reading it; the host "
              "must write the whole header.\n" +
              work_log_note(node) + lrzsz_note(node);
     },
     1},
    {"no control file",
     [](Node& node) {
       // No file of this name is written. QUENTR01.CTL from the constructor is still there, but
       // the check must go by the name it was given.
       node.control_file_name = "QUENTR99.CTL";
       return "The control file QUENTR99.CTL cannot be read: a pass would fail on it; name the "
              "file the host writes.\n" +
              work_log_note(node) + lrzsz_note(node);
     },
     1},
#ifdef COMSHELL_PROGRAM
    // The Windows tests hand a program its words on a command line of blanks.
    {"a control file's path holding a blank",
     [](Node& node) {
       // Cut at the blank, the last word is node and the file name, which the pass upper-cases;
       // hence NODE in the expected text. The result log is expected in the same subdirectory as
       // the control file.
       node.make_directory("my node");
       node.control_file_name = "my node" + node.separator() + "QUENTR01.CTL";
       node.host.write(node.control_file_name, control_file({"Send A.TXT"}));
       return "The control file's name my node" + node.separator() +
              "QUENTR01.CTL holds a blank: a pass takes the name from the last word of its "
              "command line, NODE" +
              node.separator() + "QUENTR01.CTL; keep blanks out of the control file's path.\n" +
              result_log_note(node, "my node" + node.separator() + "QUENTR01.LOG") +
              work_log_note(node) + lrzsz_note(node);
     },
     1},
    {"COMSPEC naming no program",
     [](Node& node) {
       // SYSTEM.LOG is a plain file that exists, so the fault is that it cannot be started, not
       // that it is missing. The check goes on to the other notes all the same.
       node.run.environment["COMSPEC"] = node.main() + "SYSTEM.LOG";
       return "The interpreter " + node.main() +
              "SYSTEM.LOG (COMSPEC) is not a program that can be started: set COMSPEC to one, or "
              "leave it unset for comshell.\n" +
              notes(node);
     },
     1},
    {"no dsz on PATH or beside the interpreter",
     [](Node& node) {
       // A copy, since comshell looks beside the file it really is.
       const std::string shell = node.main() + "shell";
       fs::create_directory(shell);
       fs::copy_file(COMSHELL_PROGRAM, shell + "/comshell");
       node.run.environment["COMSPEC"] = shell + "/comshell";
       // The lrzsz directory stays on the path so that dsz is the one thing missing. The expected
       // text repeats this value whole.
       node.run.first_on_path = node.main() + "lrzsz:" + shell + ":/usr/bin:/bin";
       // Without this the machine's own PATH would follow, which could hold a dsz and would not
       // match the path quoted in the message.
       node.run.only_first_on_path = true;
       return "No dsz for the interpreter: it is neither on PATH (" + node.run.first_on_path +
              ") nor in " + shell + "; install the package's dsz beside comshell.\n" + notes(node);
     },
     1},
    {"no lrzsz on PATH",
     [](Node& node) {
       node.run.first_on_path = STANDIN_DSZ_DIRECTORY;
       node.run.only_first_on_path = true;
       return "No lrzsz for dsz: sz, rz, sb, rb (nor the same with l before) on PATH (" +
              node.run.first_on_path + "); Debian: apt-get install lrzsz.\n" +
              result_log_note(node) + work_log_note(node);
     },
     1},
    {"DSZPORT1 set but empty",
     [](Node& node) {
       node.run.environment["DSZPORT1"] = "";
       return "DSZPORT1 is set but empty: dsz would open no device; set it to the node's line "
              "(/dev/tty on a telnet node).\n" +
              notes(node);
     },
     1},
    {"the node directory writable by others",
     [](Node& node) {
       // Adds one permission to the mode set by the constructor: 0750 becomes 0752.
       fs::permissions(node.main(), fs::perms::others_write, fs::perm_options::add);
       return "This directory (" + node.main() +
              ") may be written by accounts other than this one and its group: they could plant "
              "a script the pass runs; take their write permission away (chmod o-w).\n" +
              notes(node);
     },
     1},
    {"the upload directory writable by others",
     [](Node& node) {
       fs::permissions(node.main() + "UPLOAD", fs::perms::others_write, fs::perm_options::add);
       return "The upload directory UPLOAD/ may be written by accounts other than this one and "
              "its group: they could plant files among the uploads; take their write permission "
              "away (chmod o-w).\n" +
              notes(node);
     },
     1},
    {"the upload directory another account's",
     [](Node& node) {
       // Giving a file to another account takes root. For others the row returns the empty string,
       // which check_rows() takes as a sign to leave it out, and the message on standard error
       // says why.
       if (geteuid() != 0) {
         std::cerr << "left out: only root can give a directory to another account\n";
         return std::string();
       }
       // An account and a group that the test's own is not.
       if (chown((node.main() + "UPLOAD").c_str(), 4242, 4242) != 0) {
         // ADD_FAILURE records the failure and goes on. FAIL and the ASSERT macros cannot be used
         // here, as they return without a value and this lambda has to give a string.
         ADD_FAILURE() << "chown failed";
       }
       // The mode is still 0750, so others have no write permission. The owner has it, though, and
       // the owner is now another account, so the same fault is expected.
       return "The upload directory UPLOAD/ may be written by accounts other than this one and "
              "its group: they could plant files among the uploads; take their write permission "
              "away (chmod o-w).\n" +
              notes(node);
     },
     1},
#else
    {"DSZLOG unset: a DSZ of its own keeps no work log",
     [](Node& node) {
       // The counterpart of the POSIX row in kWellRows, where the same change leaves the node
       // well.
       node.run.environment.erase("DSZLOG");
       return "DSZLOG is not set: DSZ would keep no work log, and the result log would credit "
              "nothing; set DSZLOG=DSZWORK.LOG.\n" +
              result_log_note(node);
     },
     1},
    {"COMSPEC naming no program",
     [](Node& node) {
       node.run.environment["COMSPEC"] = node.main() + "SYSTEM.LOG";
       return "The interpreter " + node.main() +
              "SYSTEM.LOG (COMSPEC) is not a program that can be started: set COMSPEC to the "
              "system's cmd.exe.\n" +
              notes(node);
     },
     1},
    {"the upload directory the main one but for case",
     [](Node& node) {
       // Windows compares file names without regard to case, so the upper-cased path is still the
       // main directory. The message gives it as the control file spells it.
       std::string upper = node.main();
       for (char& byte : upper) {
         // Only a to z are changed: d, 100 in ASCII, becomes 100 - 97 + 65 = 68, which is D.
         // Digits, separators and other bytes stay as they are. The arithmetic is done in int,
         // hence the cast back.
         byte = static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
       }
       Header header;
       header.receive = "Uploads " + upper;
       node.write_control_file("Send A.TXT", header);
       return "The upload directory " + upper +
              " is this directory: uploads would lie beside the pass's scripts and logs; have "
              "the host name a directory of their own.\n" +
              notes(node);
     },
     1},
#endif
};

TEST(NodeCheck, EachFaultIsNamedOnALineOfItsOwn) {
  check_rows(std::begin(kFaultRows), std::end(kFaultRows));
}

// The header's fields as DSZ and the interpreter would be given them: a
// good node with one field changed, and the fault it then has (none: all is
// well).
struct HeaderRow {
  const char* what;
  // Rows name just the field they change; the rest keep the defaults of a good header.
  Header header;
  const char* body;
  // Without its line end, which the test adds. The empty string stands for a node that is well.
  const char* fault;
  // Needed where the upload directory's name is what is looked at: if it did not exist, that would
  // be a fault too. Null means there is nothing to make.
  const char* directory = nullptr;  // made in the node's directory first
};

// Fields are read from fixed columns and the blanks around them dropped. Uploads and its blank
// fill columns 1 to 8, so the directory starts at column 9, and UPLOAD/ is found with blanks on
// both sides. Port and its blank fill five, so the port is at column 6. The rows need a complete
// header, since the test expects the full notes after a fault.
const HeaderRow kHeaderRows[] = {
    {"an Uploads field with blanks around the directory",
     {.receive = "Uploads   UPLOAD/   "},
     "Get UPLOAD/",
     ""},
    {"an upload directory that is a file",
     {.receive = "Uploads SYSTEM.LOG"},
     "Send A.TXT",
     "The upload directory SYSTEM.LOG is not a directory: every upload would fail; have the host "
     "name a directory."},
    {"a blank Uploads field",
     {.receive = "Uploads "},
     "Get UPLOAD/",
     "The control file's Uploads field (line 7, from column 9) is blank: uploads would land in "
     "this directory, beside the pass's own files; have the host name an upload directory "
     "there."},
    {"an Uploads field of blanks",
     {.receive = "Uploads    "},
     "Send A.TXT",
     "The control file's Uploads field (line 7, from column 9) is blank: uploads would land in "
     "this directory, beside the pass's own files; have the host name an upload directory "
     "there."},
    {"the upload line naming the main directory as .",
     {.receive = "Upload  ."},
     "Get .",
     "The upload directory . is this directory: uploads would lie beside the pass's scripts and "
     "logs; have the host name a directory of their own."},
    {"an upload directory holding a byte the interpreter acts on",
     {.receive = "Uploads up&load/"},
     "Get up&load/",
     "The upload directory up&load/ holds &, which the interpreter acts on: the pass would refuse "
     "to start DSZ; have the host name one without it.",
     "up&load"},
    {"a system log path holding a byte the interpreter acts on",
     {.system_log = "Log SYSTEM.LOG|X"},
     "Send A.TXT",
     "The system log SYSTEM.LOG|X holds |, which the interpreter acts on: the pass would not "
     "append the work log to it; have the host name one without it."},
    {"a system log path holding a blank",
     {.system_log = "Log my log/SYSTEM.LOG"},
     "Send A.TXT",
     ""},
    {"a system log path holding a blank, ending with \\",
     {.system_log = "Log my log\\"},
     "Send A.TXT",
     "The system log my log\\ holds a blank and ends with \\, which would end its quotes: the pass "
     "would not append the work log to it; have the host name one without it."},
    {"a port that is no number",
     {.port = "Port A"},
     "Send A.TXT",
     "The control file's port (line 1, column 6) is \"A\", not a number from 1 to 9: DSZ would "
     "refuse it; the host must write the node's port there."},
#ifdef COMSHELL_PROGRAM
    {"an upload directory holding a blank",
     {.receive = "Uploads up load/"},
     "Get up load/",
     "",
     "up load"},
#else
    {"an upload directory holding a blank, which DSZ cannot be given",
     {.receive = "Uploads up load/"},
     "Get up load/",
     "The upload directory up load/ holds a blank, at which DSZ ends a word: the pass would refuse "
     "to start DSZ; have the host name one without it.",
     "up load"},
#endif
};

TEST(NodeCheck, EachHeaderFieldAsItWouldBeGiven) {
  for (const HeaderRow& row : kHeaderRows) {
    SCOPED_TRACE(row.what);
    Node node;
    // The directory is made before the check, since the rows that name one are about its name, not
    // about its being there.
    if (row.directory != nullptr) {
      node.make_directory(row.directory);
    }
    node.write_control_file(row.body, row.header);
    const Outcome outcome = check(node);
    const std::string fault = row.fault;
    // The fault, when there is one, comes ahead of the notes and takes the place of the closing
    // line; the status on the next line follows the same choice.
    EXPECT_EQ(outcome.output, fault.empty() ? notes(node) + kAllWell : fault + "\n" + notes(node));
    EXPECT_EQ(outcome.status, std::optional<int>(fault.empty() ? 0 : 1));
  }
}

#ifdef COMSHELL_PROGRAM
// dsz's own device for a port whose DSZPORT<n> is unset is looked at as
// DSZPORT<n> would be.
TEST(NodeCheck, AnUnsetPortIsDszsOwnDefault) {
  // The test needs a port whose default device is missing. The default counts from zero, so port 9
  // is /dev/ttyS8; on a machine that has it, the expected fault would not arise.
  if (std::filesystem::exists("/dev/ttyS8")) {
    GTEST_SKIP() << "/dev/ttyS8 exists here: no port is missing to show";
  }
  Node node;
  // The constructor's DSZPORT1 is still set, but the header now asks for port 9, so it does not
  // count.
  node.write_control_file("Send A.TXT", {.port = "Port 9"});
  const Outcome outcome = check(node);
  EXPECT_EQ(outcome.status, std::optional<int>(1));
  EXPECT_EQ(outcome.output,
            "DSZPORT9 is not set, so dsz uses /dev/ttyS8 for port 9, which does not exist: set it "
            "to the node's line (/dev/tty on a telnet node).\n" +
                notes(node));
}
#endif

#ifdef COMSHELL_PROGRAM
// A port dsz cannot transfer over is said for what it is.
TEST(NodeCheck, APortIsSaidForWhatItIs) {
  // One device for each way a port can fail. The last two do exist: /dev/null opens but is no
  // terminal, and /dev/tty gives the system's error for a process without a controlling terminal.
  const struct {
    const char* device;  // in the node's directory unless absolute
    const char* is;
  } ports[] = {
      {"SYSTEM.LOG", "which is a plain file, not a terminal"},
      {"UPLOAD", "which is a directory, not a terminal"},
      {"ttyUSB7", "which does not exist"},
      {"/dev/null", "which is a device but not a terminal"},
      // The check runs without a controlling terminal, as a test does.
      {"/dev/tty", "which cannot be opened (No such device or address)"},
  };
  for (const auto& port : ports) {
    SCOPED_TRACE(port.device);
    Node node;
    // A name without a leading slash is put into the node's directory, so that the path is
    // absolute both in the environment and in the expected text.
    const std::string device =
        port.device[0] == '/' ? std::string(port.device) : node.main() + port.device;
    node.run.environment["DSZPORT1"] = device;
    const Outcome outcome = check(node);
    EXPECT_EQ(outcome.status, std::optional<int>(1));
    EXPECT_EQ(outcome.output, "DSZPORT1 names " + device + ", " + port.is +
                                  ": set it to the node's line (/dev/tty on a telnet node).\n" +
                                  notes(node));
  }
}
#endif

// Faults add up, in a fixed order, each on its line, before what the node
// will use.
TEST(NodeCheck, SeveralFaultsAreEachNamed) {
  // The two faults are set up in the opposite order to the one expected: the control file's comes
  // first, then DSZLOG's. The notice of the missing script follows the notes, and with faults
  // present no closing line comes after it.
  Node node;
  // A relative name this time, which the fault quotes as it was given, without the directory.
  node.run.environment["DSZLOG"] = "OTHER.LOG";
  node.host.write(node.control_file_name, control_file({"Send A.TXT", "Receive B.TXT"}));
  fs::remove(node.main() + "FOSSIL.REL");
  const Outcome outcome = check(node);
  EXPECT_EQ(outcome.status, std::optional<int>(1));
  EXPECT_EQ(outcome.output,
            "The control file " + node.control_file_name +
                " would be abandoned: its line 10 (Receive B.TXT) is neither Send nor Get, the "
                "only lines a body may hold.\n"
                "DSZLOG (OTHER.LOG) is not DSZWORK.LOG in this directory: DSZ would write its "
                "work log there, and the result log would credit nothing; set "
                "DSZLOG=DSZWORK.LOG.\n" +
                result_log_note(node) + lrzsz_note(node) +
                "The release script FOSSIL.REL is not in this directory: a pass skips it, as is "
                "right where no driver holds the port (a telnet node).\n");
}

TEST(NodeCheck, TormavelLooksForItsOwnCaptureScript) {
  // Only the program differs from the default node. The control file is still named for QUENTRAX,
  // so the next lines give it TORMAVEL's marker and write it under that name.
  Node node(kTormavel);
  node.control_file_name = std::string(kTormavel.marker) + "01.CTL";
  node.host.write(node.control_file_name, control_file({"Send A.TXT"}));
  // Removed first, so that on POSIX the file written next under another spelling is the only
  // capture script there.
  fs::remove(node.main() + "FOSSIL.CAP");
  const std::string used =
      result_log_note(node, "TORMAV01.LOG") + work_log_note(node) + lrzsz_note(node);
#ifdef COMSHELL_PROGRAM
  node.host.write("Fossil.cap", "echo cap1\r\n");  // found whatever its case
  EXPECT_EQ(check(node).output, used + kAllWell);
  // Removed again so that the check below finds no capture script under any spelling.
  fs::remove(node.main() + "Fossil.cap");
#endif
  const Outcome outcome = check(node);
  EXPECT_EQ(outcome.status, std::optional<int>(0));
  EXPECT_EQ(outcome.output,
            used +
                "The capture script FOSSIL.CAP is not in this directory: a pass skips it, as is "
                "right where no driver is to take the port back.\n" +
                kAllWell);
  // QUENTRAX's marker is not TORMAVEL's.
  node.control_file_name = std::string(kQuentrax.marker) + "01.CTL";
  // The last part reuses the node with a name that holds the other program's marker; the file
  // itself is well formed.
  node.host.write(node.control_file_name, control_file({"Send A.TXT"}));
  // rfind with position 0 can match only at the very start, so a result of 0 means that the output
  // begins with this text. The notes and the notice of the missing script follow it and are not
  // compared here.
  EXPECT_EQ(check(node).output.rfind("The control file's name QUENTR01.CTL does not hold TORMAV: "
                                     "a pass would fail before reading it; have the host name "
                                     "it TORMAV01.CTL or the like.\n",
                                     0),
            0u);
}

#ifdef COMSHELL_PROGRAM
// Without COMSPEC and with no comshell beside the program, in the helper
// directory or on PATH, the check names where it looked, as a pass does on
// standard error, and looks no further for dsz, lrzsz or the port.
TEST(NodeCheck, NoInterpreterSaysWhereItWasLookedFor) {
  // The program is copied into a directory of its own, since it looks beside itself and in the
  // helper directory reached from there. In the place it was built, a comshell could be found.
  Node node;
  const std::string bin = node.main() + "bin/";
  const std::string empty = node.main() + "empty";
  fs::create_directory(bin);
  fs::create_directory(empty);
  fs::copy_file(QUENTRAX_PROGRAM, bin + "quentrax");
  node.run.program = bin + "quentrax";
  node.run.environment.erase("COMSPEC");
  // An empty directory as the whole of PATH: the third place searched then holds nothing, and its
  // name is known for the expected text.
  node.run.first_on_path = empty;
  node.run.only_first_on_path = true;
  const Outcome outcome = check(node);
  EXPECT_EQ(outcome.status, std::optional<int>(1));
  // The places are named in the order beside the program, helper directory, PATH. The lrzsz line
  // is missing because the check looks no further without an interpreter.
  EXPECT_EQ(outcome.output, "No command interpreter: COMSPEC is not set, and comshell is not in " +
                                bin + ", " + bin + HELPER_DIRECTORY_FROM_PROGRAMS + "/, or PATH (" +
                                empty + "); set COMSPEC to one, or install comshell there.\n" +
                                result_log_note(node) + work_log_note(node));
}
#endif

// --check is the program's own only as the first word, with at most the
// control file after it; the pass's tail is left as it was.
TEST(NodeCheck, MoreWordsAreRefused) {
  Node node;
  // Run without check(), which would put its own arguments in place of these.
  node.run.arguments = {"--check", node.control_file_name, "extra"};
  EXPECT_EQ(run_program(node.run), std::optional<int>(1));
  // The refusal is the whole output: no note about the node, although nothing is wrong with it.
  EXPECT_EQ(node.host.read("stdout.out"),
            "--check takes at most one word: the control file's name.\n");
  EXPECT_EQ(node.host.order(), "");
}

}  // namespace
}  // namespace scenarios
