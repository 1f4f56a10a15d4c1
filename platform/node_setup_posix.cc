#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/file_names.h"
#include "platform/node_setup.h"
#include "platform/process.h"
#include "posix/files.h"
#include "posix/program_search.h"

namespace platform {
namespace {

constexpr std::string_view kLrzszPrograms[] = {"sz", "rz", "sb", "rb"};

// Opened without waiting for a carrier and without becoming the
// controlling terminal, as nothing is to be sent.
bool is_terminal_device(const Text& device) {
  const int port = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (port < 0) {
    return false;
  }
  const bool terminal = isatty(port) == 1;
  close(port);
  return terminal;
}

}  // namespace

std::vector<Text> transfer_setup_faults(const Text& interpreter, const Text& port) {
  std::vector<Text> faults;
  if (!posix::is_executable_file(interpreter)) {
    faults.push_back("The interpreter " + interpreter +
                     " (COMSPEC) is not a program that can be started.");
  }
  const Text path = environment_variable("PATH").value_or("");
  const auto slash = interpreter.rfind('/');
  const Text beside = slash == Text::npos ? Text() : interpreter.substr(0, slash);
  if (!posix::find_program("dsz", path + ":" + beside)) {
    faults.push_back("No dsz for the interpreter: it is neither on PATH (" + path + ") nor in " +
                     (beside.empty() ? Text("the interpreter's directory") : beside) + ".");
  }
  Text missing;
  for (const std::string_view program : kLrzszPrograms) {
    if (!posix::find_lrzsz(program, path)) {
      missing += (missing.empty() ? "" : ", ") + Text(program);
    }
  }
  if (!missing.empty()) {
    faults.push_back("No lrzsz for dsz: " + missing + " (nor the same with l before) on PATH (" +
                     path + "); Debian: apt-get install lrzsz.");
  }
  const Text variable = "DSZPORT" + port;
  const Text device = environment_variable(variable).value_or("");
  if (device.empty()) {
    faults.push_back(variable + " is not set: dsz does not know which device is port " + port +
                     ".");
  } else if (!is_terminal_device(device)) {
    faults.push_back(variable + " names " + device + ", which is not a terminal.");
  }
  return faults;
}

// By file identity, which links and relative names cannot disguise; plain
// stat keeps std::filesystem and the locale code it brings out of the
// programs.
bool same_directory(const Text& a, const Text& b) {
  struct stat first;
  struct stat second;
  return stat(resolve_existing_name(a).c_str(), &first) == 0 && S_ISDIR(first.st_mode) &&
         stat(resolve_existing_name(b).c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// A pass asks this of its port scripts: plain stat, not std::filesystem,
// whose code the pass would otherwise load for it.
bool file_present(const Text& name) {
  return posix::file_kind(resolve_existing_name(name)) == posix::FileKind::kRegular;
}

}  // namespace platform
