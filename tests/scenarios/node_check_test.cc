// --check: a node's setup looked at from the host directory, with a good
// node as the start and one thing changed at a time. The interpreter, dsz,
// lrzsz and the port are looked at on POSIX only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_paths.h"
#include "platform/pass_protection.h"
#include "tests/scenarios/host.h"
#include "tests/scenarios/program_run.h"
#ifdef COMSHELL_PROGRAM
#include "testing/child_runs.h"
#endif

namespace scenarios {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAllWell = "All is well: a pass started here finds what it needs.\n";

// A node as a sysop sets it up: the main directory and the work log named,
// both scripts and a control file in the host directory; on POSIX comshell
// with dsz beside it, lrzsz on PATH and port 1 a terminal.
struct Node {
  explicit Node(const Deliverable& deliverable = kQuentrax) {
    run.program = deliverable.program;
    run.directory = main();
    run.environment["QUENTRAX"] = main();
    run.environment["DSZLOG"] = main() + "DSZWORK.LOG";
    run.environment["COMSPEC"] = interpreter_program();
#ifdef COMSHELL_PROGRAM
    run.environment["DSZPORT1"] = ttyname(port.slave());
#endif
    run.first_on_path = STANDIN_DSZ_DIRECTORY;
    run.standard_output = main() + "stdout.out";
    run.standard_error = main() + "stderr.out";
    host.write(control_file_name, control_file({"Send A.TXT"}));
  }

  std::string main() const {
    return host.main_directory();
  }

  // The separator that ends the main directory.
  std::string separator() const {
    return main().substr(main().size() - 1);
  }

  Host host;
#ifdef COMSHELL_PROGRAM
  platform::TerminalPair port;
#endif
  ProgramRun run;
  std::string control_file_name = std::string(kQuentrax.marker) + "01.CTL";
  bool name_control_file = true;  // the word after --check
};

struct Outcome {
  std::optional<int> status;
  std::string output;
  std::string error;
};

Outcome check(Node& node) {
  node.run.arguments = {"--check"};
  if (node.name_control_file) {
    node.run.arguments.push_back(node.control_file_name);
  }
  const std::optional<int> status = run_program(node.run);
  return {status, node.host.read("stdout.out"), node.host.read("stderr.out")};
}

// The node's files after the check are the ones before it, but for the
// check's own output.
std::vector<std::string> names_in(const Node& node) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(node.main())) {
    const std::string name = entry.path().filename().string();
    if (name != "stdout.out" && name != "stderr.out") {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(NodeCheck, AGoodNodeIsWell) {
  struct Good {
    const char* what;
    const Deliverable* deliverable;
    bool name_control_file;
    std::string control;  // empty: the node's own
  };
  const Good goods[] = {
      {"quentrax with its control file", &kQuentrax, true, ""},
      {"quentrax without a control file", &kQuentrax, false, ""},
      {"tormavel", &kTormavel, true, ""},
      {"an Opus header and a receive", &kQuentrax, true,
       control_file({"Help /bbs/help/", "FilesBbs /bbs/files.bbs", "Get UPLOAD/"})},
      {"a local session", &kQuentrax, true, lines({"Keyboard"})},
  };
  for (const Good& good : goods) {
    SCOPED_TRACE(good.what);
    Node node(*good.deliverable);
    node.name_control_file = good.name_control_file;
    if (!good.control.empty()) {
      node.host.write(node.control_file_name, good.control);
    }
    const std::vector<std::string> before = names_in(node);
    const Outcome outcome = check(node);
    EXPECT_EQ(outcome.status, std::optional<int>(0));
    EXPECT_EQ(outcome.output, kAllWell);
    EXPECT_EQ(outcome.error, "");
    // Nothing ran, nothing was written, and the directory is free.
    EXPECT_EQ(names_in(node), before);
    const fs::path saved = fs::current_path();
    fs::current_path(node.main());
    EXPECT_FALSE(platform::current_directory_held());
    fs::current_path(saved);
  }
}

// Each change to a good node, and the one line that names it.
struct Fault {
  const char* what;
  std::string (*change)(Node&);  // makes the change, gives the line
};

const Fault kFaults[] = {
    {"QUENTRAX unset",
     [](Node& node) {
       node.run.environment.erase("QUENTRAX");
       return "QUENTRAX is not set: set it (or quentrax) to the host's main directory, with its "
              "trailing " +
              platform::host_separator() + ".";
     }},
    {"QUENTRAX without its separator",
     [](Node& node) {
       const std::string bare = node.main().substr(0, node.main().size() - 1);
       node.run.environment["QUENTRAX"] = bare;
       return "QUENTRAX (" + bare + ") does not end with " + platform::host_separator() +
              ": DSZ would not find the batch list.";
     }},
    {"DSZLOG unset",
     [](Node& node) {
       node.run.environment.erase("DSZLOG");
       return std::string(
           "DSZLOG is not set: DSZ would keep no work log, and the result log "
           "would credit nothing.");
     }},
#ifdef COMSHELL_PROGRAM
    {"no dsz on PATH or beside the interpreter",
     [](Node& node) {
       // A copy, since comshell looks beside the file it really is.
       const std::string shell = node.main() + "shell";
       fs::create_directory(shell);
       fs::copy_file(COMSHELL_PROGRAM, shell + "/comshell");
       node.run.environment["COMSPEC"] = shell + "/comshell";
       node.run.first_on_path = shell + ":/usr/bin:/bin";
       node.run.only_first_on_path = true;
       return "No dsz for the interpreter: it is neither on PATH (" + node.run.first_on_path +
              ") nor in " + shell + ".";
     }},
    {"no lrzsz on PATH",
     [](Node& node) {
       node.run.only_first_on_path = true;
       return "No lrzsz for dsz: sz, rz, sb, rb (nor the same with l before) on PATH (" +
              node.run.first_on_path + "); Debian: apt-get install lrzsz.";
     }},
    {"DSZPORT1 unset",
     [](Node& node) {
       node.run.environment.erase("DSZPORT1");
       return std::string("DSZPORT1 is not set: dsz does not know which device is port 1.");
     }},
    {"DSZPORT1 a plain file",
     [](Node& node) {
       node.run.environment["DSZPORT1"] = node.main() + "SYSTEM.LOG";
       return "DSZPORT1 names " + node.main() + "SYSTEM.LOG, which is not a terminal.";
     }},
    {"the control file's port unset",
     [](Node& node) {
       Header header;
       header.port = "Port 2";
       node.host.write(node.control_file_name, control_file({"Send A.TXT"}, header));
       return std::string("DSZPORT2 is not set: dsz does not know which device is port 2.");
     }},
#endif
    {"no release script",
     [](Node& node) {
       fs::remove(node.main() + "FOSSIL.REL");
       return std::string(
           "The release script FOSSIL.REL is not in this directory: a pass skips it, and the "
           "driver would keep the port from DSZ.");
     }},
    {"no capture script",
     [](Node& node) {
       fs::remove(node.main() + "FOSSIL.CAP");
       return std::string(
           "The capture script Fossil.cap is not in this directory: a pass skips it, and the "
           "driver would not get the port back.");
     }},
    {"the upload line naming the main directory",
     [](Node& node) {
       Header header;
       header.receive = "Upload  " + node.main();
       node.host.write(node.control_file_name, control_file({"Send A.TXT"}, header));
       return "The upload directory " + node.main() +
              " is the main directory: an upload could replace the host's own files.";
     }},
#ifdef COMSHELL_PROGRAM  // links need privileges on Windows
    {"the upload line naming it through a link",
     [](Node& node) {
       fs::create_directory_symlink(node.main(), node.main() + "up");
       Header header;
       header.receive = "Upload  up/";
       node.host.write(node.control_file_name, control_file({"Send A.TXT"}, header));
       return std::string(
           "The upload directory up/ is the main directory: an upload could replace the host's "
           "own files.");
     }},
#endif
    {"the receive line naming it",
     [](Node& node) {
       node.host.write(node.control_file_name, control_file({"Get ."}));
       return std::string(
           "The upload directory . is the main directory: an upload could replace the host's "
           "own files.");
     }},
    {"another pass holding the directory",
     [](Node& node) {
       // The test holds it for the rest of its run.
       const fs::path saved = fs::current_path();
       fs::current_path(node.main());
       EXPECT_EQ(platform::claim_current_directory(), platform::DirectoryClaim::kOurs);
       fs::current_path(saved);
       return std::string(
           "Another pass holds this directory: a pass started now would transfer nothing; each "
           "node needs a directory of its own.");
     }},
    {"a body line the pass abandons",
     [](Node& node) {
       node.host.write(node.control_file_name, control_file({"Send A.TXT", "Receive B.TXT"}));
       return "The control file " + node.control_file_name +
              " would be abandoned: its line 10 (Receive B.TXT) is neither Send nor Get.";
     }},
    {"a Help line within the body",
     [](Node& node) {
       node.host.write(node.control_file_name, control_file({"Send A.TXT", "Help /bbs/help/"}));
       return "The control file " + node.control_file_name +
              " would be abandoned: its line 10 (Help /bbs/help/) is neither Send nor Get.";
     }},
    {"a header cut short",
     [](Node& node) {
       node.host.write(node.control_file_name, lines({"Port 1", "Task 1", "Baud 2400"}));
       return "The control file " + node.control_file_name +
              " ends within its header (3 of 8 lines): the pass would fail reading it.";
     }},
    {"no control file",
     [](Node& node) {
       node.control_file_name = "NOWHERE.CTL";
       return std::string("The control file NOWHERE.CTL cannot be read.");
     }},
};

TEST(NodeCheck, EachFaultIsNamedOnALineOfItsOwn) {
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.what);
    Node node;
    const std::string line = fault.change(node);
    const Outcome outcome = check(node);
    EXPECT_EQ(outcome.status, std::optional<int>(1));
    EXPECT_EQ(outcome.output, line + "\n");
    EXPECT_EQ(outcome.error, "");
  }
}

// Faults add up, in a fixed order, each on its line.
TEST(NodeCheck, SeveralFaultsAreEachNamed) {
  Node node;
  node.run.environment.erase("DSZLOG");
  node.host.write(node.control_file_name, control_file({"Send A.TXT", "Receive B.TXT"}));
  fs::remove(node.main() + "FOSSIL.REL");
  const Outcome outcome = check(node);
  EXPECT_EQ(outcome.status, std::optional<int>(1));
  EXPECT_EQ(outcome.output,
            "DSZLOG is not set: DSZ would keep no work log, and the result log would credit "
            "nothing.\n"
            "The control file " +
                node.control_file_name +
                " would be abandoned: its line 10 (Receive B.TXT) is neither Send nor Get.\n"
                "The release script FOSSIL.REL is not in this directory: a pass skips it, and "
                "the driver would keep the port from DSZ.\n");
}

TEST(NodeCheck, TormavelLooksForItsOwnCaptureScript) {
  Node node(kTormavel);
  fs::remove(node.main() + "FOSSIL.CAP");
#ifdef COMSHELL_PROGRAM
  node.host.write("Fossil.cap", "echo cap1\r\n");  // found whatever its case
  EXPECT_EQ(check(node).output, kAllWell);
  fs::remove(node.main() + "Fossil.cap");
#endif
  const Outcome outcome = check(node);
  EXPECT_EQ(outcome.status, std::optional<int>(1));
  EXPECT_EQ(outcome.output,
            "The capture script FOSSIL.CAP is not in this directory: a pass skips it, and the "
            "driver would not get the port back.\n");
}

#ifdef COMSHELL_PROGRAM
// Without COMSPEC and with no comshell beside the program, in the helper
// directory or on PATH, the check names where it looked, as a pass does on
// standard error, and looks no further for dsz, lrzsz or the port.
TEST(NodeCheck, NoInterpreterSaysWhereItWasLookedFor) {
  Node node;
  const std::string bin = node.main() + "bin/";
  const std::string empty = node.main() + "empty";
  fs::create_directory(bin);
  fs::create_directory(empty);
  fs::copy_file(QUENTRAX_PROGRAM, bin + "quentrax");
  node.run.program = bin + "quentrax";
  node.run.environment.erase("COMSPEC");
  node.run.first_on_path = empty;
  node.run.only_first_on_path = true;
  const Outcome outcome = check(node);
  EXPECT_EQ(outcome.status, std::optional<int>(1));
  EXPECT_EQ(outcome.output, "No command interpreter: COMSPEC is not set, and comshell is not in " +
                                bin + ", " + bin + HELPER_DIRECTORY_FROM_PROGRAMS + "/, or PATH (" +
                                empty + ").\n");
}
#endif

// --check is the program's own only as the first word, with at most the
// control file after it; the pass's tail is left as it was.
TEST(NodeCheck, MoreWordsAreRefused) {
  Node node;
  node.run.arguments = {"--check", node.control_file_name, "extra"};
  EXPECT_EQ(run_program(node.run), std::optional<int>(1));
  EXPECT_EQ(node.host.read("stdout.out"),
            "--check takes at most one word: the control file's name.\n");
  EXPECT_EQ(node.host.order(), "");
}

}  // namespace
}  // namespace scenarios
