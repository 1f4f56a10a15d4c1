/*
 * Answers a `--check` command line by collecting sentences about the node's setup and printing
 * them, without starting a transfer. answer_check decides whether the command line asks for a
 * check, and check_node then runs the checks in a fixed order, all adding to one list of faults.
 * The control file is read before the port and directory checks because it supplies the values
 * they use; with none named, the default port stands and no upload directory is compared. An empty
 * list is turned into the all-well sentence, which also settles the exit status.
 */
#include "bridge/check_node.h"

#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/check_environment.h"
#include "bridge/control_file.h"
#include "bridge/run_state.h"
#include "platform/failure.h"
#include "platform/host_paths.h"
#include "platform/node_setup.h"
#include "platform/pass_protection.h"
#include "platform/process.h"
#include "platform/text_files.h"

namespace bridge {
namespace {

using Faults = std::vector<Text>;

// Also the marker for success: check_node compares the first printed line with it, so no fault may
// use the same words.
constexpr std::string_view kAllWell = "All is well: a pass started here finds what it needs.";

// The port DSZ is told of when no control file names one.
constexpr std::string_view kDefaultPort = "1";

void check_main_directory(const Text& main_directory, Faults& faults) {
  const Text separator = platform::host_separator();
  // The empty value is tested first because it would also fail the separator test, and one cause
  // should give one message.
  if (main_directory.empty()) {
    faults.push_back(
        "QUENTRAX is not set: set it (or quentrax) to the host's main directory, "
        "with its trailing " +
        separator + ".");
  } else if (!main_directory.ends_with(separator)) {
    faults.push_back("QUENTRAX (" + main_directory + ") does not end with " + separator +
                     ": DSZ would not find the batch list.");
  }
}

// What the control file holds, read as a pass reads it.
struct ControlFacts {
  Text port{kDefaultPort};
  std::vector<Text> upload_directories;  // the Uploads line's, and a receive line's
};

// Leaves the facts at their defaults when the file is unreadable, is a local session or ends
// within its header, so the later checks then run with port "1" and no upload directory.
void check_control_file(const Text& name, ControlFacts& facts, Faults& faults) {
  std::vector<Text> lines;
  try {
    platform::open_for_reading(kControlFile, name);
    while (!platform::at_end(kControlFile)) {
      lines.push_back(platform::read_line(kControlFile));
    }
    platform::close_file(kControlFile);
  } catch (const platform::Failure&) {
    faults.push_back("The control file " + name + " cannot be read.");
    return;
  }
  const auto count = static_cast<int>(lines.size());
  // Tested before the length, so a file of the single line "Keyboard" is not reported as cut
  // short. The count guards front(): an empty file falls through and is reported as 0 of 8 lines.
  if (count > 0 && is_local_session(lines.front())) {
    return;
  }
  if (count < kHeaderLines) {
    faults.push_back("The control file " + name + " ends within its header (" +
                     std::to_string(count) + " of " + std::to_string(kHeaderLines) +
                     " lines): the pass would fail reading it.");
    return;
  }
  facts.port = port_number(lines.front());
  facts.upload_directories.push_back(upload_directory(lines[kUploadLine - 1]));
  bool in_body = false;
  for (int index = kHeaderLines; index < count; ++index) {
    const Text& line = lines[static_cast<std::size_t>(index)];
    // Extras are skipped only until the first body line: a "Help" line after a "Send" line counts
    // as kOther and is reported.
    if (!in_body && is_header_extra(line)) {
      continue;
    }
    in_body = true;
    const BodyLine kind = body_line_kind(line);
    if (kind == BodyLine::kReceive) {
      // Lines after a receive are left unjudged, because prepare stops reading there too.
      facts.upload_directories.push_back(body_path(line, kind));
      return;
    }
    if (kind == BodyLine::kOther) {
      faults.push_back("The control file " + name + " would be abandoned: its line " +
                       std::to_string(index + 1) + " (" + line + ") is neither Send nor Get.");
      return;
    }
  }
}

void check_scripts(const VariantProfile& profile, Faults& faults) {
  // A pass skips a missing script: what goes wrong is what the script is for.
  const struct {
    std::string_view role;
    std::string_view name;
    std::string_view left_undone;
  } scripts[] = {
      {"release", kReleaseScriptName, "the driver would keep the port from DSZ"},
      {"capture", profile.capture_script_name, "the driver would not get the port back"},
  };
  for (const auto& script : scripts) {
    if (!platform::file_present(Text{script.name})) {
      faults.push_back("The " + Text{script.role} + " script " + Text{script.name} +
                       " is not in this directory: a pass skips it, and " +
                       Text{script.left_undone} + ".");
    }
  }
}

int check_node(const VariantProfile& profile, const Text& control_file) {
  Faults faults;
  const Text main_directory = main_directory_value();
  check_main_directory(main_directory, faults);
  if (platform::environment_value("DSZLOG").empty()) {
    faults.push_back(
        "DSZLOG is not set: DSZ would keep no work log, and the result log would "
        "credit nothing.");
  }
  ControlFacts facts;
  if (!control_file.empty()) {
    check_control_file(control_file, facts, faults);
  }
  const platform::CommandInterpreter interpreter = platform::command_interpreter();
  if (interpreter.program.empty()) {
    // The same words the pass writes on standard error, as a sentence.
    Text line = interpreter.missing + ".";
    // toupper is undefined for negative values, hence the cast through unsigned char. front() is
    // valid because the full stop was just appended.
    line.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(line.front())));
    faults.push_back(line);
  } else {
    for (Text& fault : platform::transfer_setup_faults(interpreter.program, facts.port)) {
      faults.push_back(std::move(fault));
    }
  }
  check_scripts(profile, faults);
  // An unset main directory is compared as the current one.
  const Text main_or_here = main_directory.empty() ? Text(".") : main_directory;
  for (const Text& upload : facts.upload_directories) {
    if (platform::same_directory(upload, main_or_here)) {
      faults.push_back("The upload directory " + upload +
                       " is the main directory: an upload could replace the host's own files.");
    }
  }
  if (platform::current_directory_held()) {
    faults.push_back(
        "Another pass holds this directory: a pass started now would transfer "
        "nothing; each node needs a directory of its own.");
  }
  if (faults.empty()) {
    faults.push_back(Text{kAllWell});
  }
  for (const Text& line : faults) {
    platform::write_standard_output(line + "\n");
  }
  // The list cannot be empty here, and the all-well sentence is added only when there is no fault,
  // so looking at the first entry is enough.
  return faults.front() == kAllWell ? 0 : 1;
}

}  // namespace

std::optional<int> answer_check(const VariantProfile& profile, int argc, char** argv) {
  // The count is tested first so that argv[1] is read only when there is an argument.
  if (argc < 2 || std::string_view(argv[1]) != "--check") {
    return std::nullopt;
  }
  // Too many words still give a status rather than nullopt, which would let the caller take the
  // command line for a pass.
  if (argc > 3) {
    platform::write_standard_output("--check takes at most one word: the control file's name.\n");
    return 1;
  }
  return check_node(profile, argc == 3 ? Text(argv[2]) : Text());
}

}  // namespace bridge
