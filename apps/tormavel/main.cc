// TORMAVEL: the bridge with the TORMAVEL profile.
#include <new>

#include "apps/program_info/program_info.h"
#include "bridge/check_node.h"
#include "bridge/run.h"
#include "platform/failure.h"
#include "platform/process.h"
#include "profiles/profiles.h"

namespace {

constexpr program_info::About kAbout = {
    "tormavel",
    "Usage: tormavel -T<task> -B<speed> <control file>\n"
    "       tormavel --check [<control file>]\n"
    "       tormavel --help | --version\n",
    "\n"
    "The external file-transfer protocol a bulletin-board host starts: it sends\n"
    "the files the control file names, or receives into its upload directory,\n"
    "through DSZ's Ymodem-G batch commands (sb -g, rb -g), and writes the result log\n"
    "beside the control file (its name with LOG for the last three characters).\n"
    "The control file's name holds TORMAV. Start it in the host's main\n"
    "directory, which QUENTRAX names with its trailing separator; DSZ must be\n"
    "found by the command interpreter (COMSPEC, else comshell) as dsz.\n"
    "\n"
    "With --check it looks at the node's setup from where it is started: it\n"
    "says on a line of its own each thing that would make a pass fail or report\n"
    "wrongly (the main directory, DSZLOG, the interpreter, dsz and lrzsz, the\n"
    "port, the two scripts, the upload directory, another pass, the control\n"
    "file), or that all is well.\n"
    "\n"
    "Exit status: 0; the host reads the outcome from the result log. With\n"
    "--check: 0 when all is well, 1 otherwise.\n"
    "See tormavel(1).\n",
};

}  // namespace

int main(int argc, char** argv) {
  // A host never starts the program with these words alone, nor with
  // --check first; with any other command line every word is the command tail.
  if (const auto status = program_info::answer_help_or_version(argc, argv, kAbout)) {
    return *status;
  }
  try {
    platform::set_program_arguments(argc, argv);
    if (const auto status = bridge::answer_check(profiles::kTormavel, argc, argv)) {
      return *status;
    }
    bridge::run(profiles::kTormavel);
  } catch (const std::bad_alloc&) {
    platform::end_out_of_memory_at_start();
  }
}
