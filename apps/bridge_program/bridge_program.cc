#include "apps/bridge_program/bridge_program.h"

#include <new>
#include <string>

#include "apps/program_info/program_info.h"
#include "bridge/check_node.h"
#include "bridge/run.h"
#include "platform/end_actions.h"
#include "platform/process.h"
#include "platform/run_sequence.h"

namespace bridge_program {
namespace {

// For the hint, which is written at the program's end.
std::string_view g_program_name;

// After the failure report, which stays as a host's sysop knows it.
void point_to_help() {
  platform::write_standard_error("Try '" + std::string(g_program_name) +
                                 " --help' for the command line a host starts it with.\n");
}

}  // namespace

int run(const Program& program, int argc, char** argv) {
  const std::string name(program.name);
  const std::string usage = "Usage: " + name + " -T<task> -B<speed> <control file>\n" + "       " +
                            name + " --check [<control file>]\n" +  //
                            "       " + name + " --help | --version\n";
  const std::string description =
      "\n"
      "The external file-transfer protocol a bulletin-board host starts: it sends\n"
      "the files the control file names, or receives into its upload directory,\n"
      "through DSZ's " +
      std::string(program.commands) +
      ",\n"
      "and writes the result log beside the control file (its name with LOG for\n"
      "the last three characters). The control file's name holds " +
      std::string(program.profile.directory_marker) +
      ".\n"
      "Start it in the host's main directory, which QUENTRAX names with its\n"
      "trailing separator; DSZ must be found by the command interpreter (COMSPEC,\n"
      "else comshell) as dsz.\n"
      "\n"
      "With --check it looks at the node's setup from where it is started: it\n"
      "says on a line of its own each thing that would make a pass fail or report\n"
      "wrongly (the control file's name and lines, the main directory, the upload\n"
      "directory, DSZLOG, the interpreter, dsz and lrzsz, the port, who may write\n"
      "the directories, another pass), then the result log and work log it uses,\n"
      "lrzsz's version and the port scripts it skips, then whether all is well.\n"
      "\n"
      "Exit status: 0; the host reads the outcome from the result log. With\n"
      "--check: 0 when all is well, 1 otherwise.\n"
      "See " +
      name + "(1).\n";
  // A host never starts the program with these words alone, nor with
  // --check first; with any other command line every word is the command tail.
  if (const auto status =
          program_info::answer_help_or_version(argc, argv, {program.name, usage, description})) {
    return *status;
  }
  try {
    platform::set_program_arguments(argc, argv);
    if (const auto status = bridge::answer_check(program.profile, argc, argv)) {
      return *status;
    }
    // A tail that names no control file is no host's: the pass fails at
    // once, and the one who typed it is told where to look.
    if (!bridge::names_control_file(program.profile, platform::command_tail())) {
      g_program_name = program.name;
      platform::add_end_action(point_to_help);
    }
    bridge::run(program.profile);
  } catch (const std::bad_alloc&) {
    platform::end_out_of_memory_at_start();
  }
  return 0;
}

}  // namespace bridge_program
