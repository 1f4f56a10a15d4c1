/*
 * Looks at the system through PATH, the environment, the port device and the modes of directories,
 * and turns what it finds into sentences or plain answers. transfer_setup gathers its lines in a
 * fixed order (interpreter, dsz, lrzsz, port), and one missing part does not stop the search for
 * the next. An empty text stands for nothing to say all the way from port_trouble through
 * port_line to transfer_setup, which drops such a line. The path questions let
 * dos::resolve_existing_name find the name on disk before they stat it. No state is kept between
 * calls.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dos/file_names.h"
#include "platform/node_setup.h"
#include "platform/process.h"
#include "posix/child_process.h"
#include "posix/files.h"
#include "posix/program_search.h"
#include "posix/serial_port.h"
#include "posix/stream_files.h"

namespace platform {
namespace {

constexpr std::string_view kLrzszPrograms[] = {"sz", "rz", "sb", "rb"};
// Ends three different sentences of port_line, each of which adds its own full stop.
constexpr std::string_view kPortFix = "set it to the node's line (/dev/tty on a telnet node)";
// sz answers --version at once; the limit only keeps a broken one from
// holding the check.
constexpr std::chrono::milliseconds kVersionLimit{5000};
// Bytes, not characters: it sizes the one read of sz's answer, so a longer first line is cut
// there.
constexpr std::size_t kLongestVersion = 200;

// The text is copied at once, since strerror may reuse its buffer on the next call.
Text system_error_text(int error) {
  return std::strerror(error);
}

// What keeps dsz from transferring over the device, as the end of a
// sentence about it; empty for a terminal that opens.
Text port_trouble(const Text& device) {
  const posix::PortCheck check = posix::check_port_device(device);
  // Only the findings that quote `why` need an error number behind them; with 0 it stays empty
  // instead of reading "Success".
  const Text why = check.system_error == 0 ? Text() : system_error_text(check.system_error);
  switch (check.finding) {
    case posix::PortFinding::kTerminal:
      return {};
    case posix::PortFinding::kMissing:
      return "which does not exist";
    case posix::PortFinding::kUnknown:
      return "which cannot be looked at (" + why + ")";
    case posix::PortFinding::kDirectory:
      return "which is a directory, not a terminal";
    case posix::PortFinding::kPlainFile:
      return "which is a plain file, not a terminal";
    case posix::PortFinding::kOtherFile:
      return "which is neither a file nor a terminal";
    case posix::PortFinding::kCannotOpen:
      // Missing rights are told apart from other failures because the sysop mends them on the
      // account, not on the device.
      return check.system_error == EACCES || check.system_error == EPERM
                 ? "which this account may not open (" + why + ")"
                 : "which cannot be opened (" + why + ")";
    case posix::PortFinding::kNoTerminal:
      return "which is a device but not a terminal";
  }
  // Reached only by a value outside the enumerators, which then counts as no trouble.
  return {};
}

// With the variable set to a good terminal the text comes back empty and the caller adds no line.
// With it unset there is always a line, so that the sysop learns which device dsz falls back to.
SetupLine port_line(const Text& port) {
  const Text variable = "DSZPORT" + port;
  const std::optional<Text> device = environment_variable(variable);
  if (device && device->empty()) {
    // `fault` is not given here, so it keeps its default of true.
    return {variable + " is set but empty: dsz would open no device; " + Text(kPortFix) + "."};
  }
  if (device) {
    const Text trouble = port_trouble(*device);
    return {trouble.empty()
                ? Text()
                : variable + " names " + *device + ", " + trouble + ": " + Text(kPortFix) + ".",
            true};
  }
  // The variable's name takes the port as written, the fallback its number: "2" gives DSZPORT2 and
  // the device for 2. Text that does not start with a number counts as 0.
  const Text fallback = posix::default_port_device(std::atol(port.c_str()));
  const Text unset = variable + " is not set, so dsz uses " + fallback + " for port " + port;
  const Text trouble = port_trouble(fallback);
  if (trouble.empty()) {
    return {unset + ".", false};
  }
  return {unset + ", " + trouble + ": " + Text(kPortFix) + ".", true};
}

// The first line sz gives for --version, printable bytes only.
Text version_of(const Text& program) {
  // Standard output and standard error share one pipe, so an answer on either is seen. A failure
  // on the way gives an empty version, which the caller reports as sz saying nothing.
  const posix::Result<posix::Pipe> pipe = posix::make_pipe();
  if (pipe.system_error != 0) {
    return "";
  }
  const posix::OpenedStream nothing = posix::open_stream("/dev/null", posix::StreamMode::kRead);
  posix::ChildRequest request;
  request.program = program;
  request.arguments = {"--version"};
  request.standard_input = nothing.value;
  request.standard_output = pipe.value.write_end;
  request.standard_error = pipe.value.write_end;
  const posix::StartedChild child = posix::start_child(request);
  posix::close_stream(nothing.value);
  // This must follow start_child, which hands the end to the child. Kept open here, it would stop
  // the read below from ever meeting the end of the data.
  posix::close_stream(pipe.value.write_end);
  Text answer;
  if (child.outcome == posix::StartOutcome::kStarted) {
    // The wait comes before the read, so the answer has to fit into the pipe's own buffer; a
    // version line does.
    posix::wait_child(child.process_id, kVersionLimit);
    // A child of sz's that kept the pipe must not hold the check either.
    fcntl(pipe.value.read_end, F_SETFL, O_NONBLOCK);
    std::array<char, kLongestVersion> buffer{};
    const posix::StreamResult read = posix::read_stream(pipe.value.read_end, buffer);
    for (std::size_t i = 0; i < read.value && buffer[i] != '\n' && buffer[i] != '\r'; ++i) {
      const char c = buffer[i];
      // Bytes from 0x80 up become '?' whether char is signed or not: as negative values they fail
      // the first test, as positive ones the second. A tab becomes '?' too.
      answer += c >= ' ' && c < 0x7f ? c : '?';
    }
  }
  posix::close_stream(pipe.value.read_end);
  while (answer.ends_with(' ')) {
    answer.pop_back();
  }
  return answer;
}

// This process's group, or one of its supplementary groups.
bool group_is_ours(gid_t group) {
  if (group == getegid()) {
    return true;
  }
  std::array<gid_t, 256> groups{};
  // The effective group is tested above because getgroups need not list it. On failure the count
  // is -1, the loop does not run and the group counts as foreign.
  const int count = getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<std::size_t>(i)] == group) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<SetupLine> transfer_setup(const Text& interpreter, const Text& port) {
  std::vector<SetupLine> lines;
  if (!posix::is_executable_file(interpreter)) {
    lines.push_back({"The interpreter " + interpreter +
                     " (COMSPEC) is not a program that can be started: set COMSPEC to one, or "
                     "leave it unset for comshell."});
  }
  const Text path = environment_variable("PATH").value_or("");
  const auto slash = interpreter.rfind('/');
  // "/usr/bin/comshell" gives "/usr/bin". A name without a slash leaves this empty, and the
  // message below then speaks of the interpreter's directory in general.
  const Text beside = slash == Text::npos ? Text() : interpreter.substr(0, slash);
  if (!posix::find_program("dsz", path + ":" + beside)) {
    lines.push_back({"No dsz for the interpreter: it is neither on PATH (" + path + ") nor in " +
                     (beside.empty() ? Text("the interpreter's directory") : beside) +
                     "; install the package's dsz beside comshell."});
  }
  // All missing programs go into one line: without sz and rb it names "sz, rb".
  Text missing;
  for (const std::string_view program : kLrzszPrograms) {
    if (!posix::find_lrzsz(program, path)) {
      missing += (missing.empty() ? "" : ", ") + Text(program);
    }
  }
  if (!missing.empty()) {
    lines.push_back({"No lrzsz for dsz: " + missing + " (nor the same with l before) on PATH (" +
                     path + "); Debian: apt-get install lrzsz."});
  }
  // A missing sz was reported above, so nothing more is said of it here; a found one gives a note,
  // even when it stays silent.
  if (const std::optional<std::string> sz = posix::find_lrzsz("sz", path)) {
    const Text version = version_of(*sz);
    lines.push_back({version.empty() ? "lrzsz: " + *sz + " --version says nothing."
                                     : "lrzsz: " + *sz + " says " + version + ".",
                     false});
  }
  // An empty port takes the same way out as a port without trouble: a line without text, which is
  // not added.
  if (SetupLine line = port.empty() ? SetupLine{} : port_line(port); !line.text.empty()) {
    lines.push_back(std::move(line));
  }
  return lines;
}

// By file identity, which links and relative names cannot disguise; plain
// stat keeps std::filesystem and the locale code it brings out of the
// programs.
bool same_directory(const Text& a, const Text& b) {
  // Inode numbers repeat from one file system to another, so the device must match as well. Only
  // the first is tested for being a directory, since equal identity makes the second the same one.
  struct stat first;
  struct stat second;
  return stat(dos::resolve_existing_name(a).c_str(), &first) == 0 && S_ISDIR(first.st_mode) &&
         stat(dos::resolve_existing_name(b).c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool names_file_here(const Text& name, const Text& file) {
  const auto slash = name.rfind('/');
  if (slash == Text::npos) {
    return dos::names_equal_ignoring_case(name, file);
  }
  // "./NEWS.TXT" compares "." with the current directory. For "/NEWS.TXT" the part before the
  // slash is empty, so the root is named outright.
  return dos::names_equal_ignoring_case(name.substr(slash + 1), file) &&
         same_directory(slash == 0 ? Text("/") : name.substr(0, slash), ".");
}

// A pass asks this of its port scripts: plain stat, not std::filesystem,
// whose code the pass would otherwise load for it.
bool file_present(const Text& name) {
  // A directory or a device of that name counts as not present.
  return posix::file_kind(dos::resolve_existing_name(name)) == posix::FileKind::kRegular;
}

PathKind path_kind(const Text& name) {
  switch (posix::file_kind(dos::resolve_existing_name(name))) {
    case posix::FileKind::kMissing:
      return PathKind::kMissing;
    case posix::FileKind::kDirectory:
      return PathKind::kDirectory;
    default:
      return PathKind::kOther;
  }
}

// In /bbs/node1, "." gives "/bbs/node1/" and "./NEWS.TXT" gives "/bbs/node1/NEWS.TXT". Only one
// leading "./" is taken off; "../NEWS.TXT" keeps its dots, and links are not resolved.
Text full_path(const Text& name) {
  if (name.starts_with('/')) {
    return name;
  }
  const posix::Result<std::string> here = posix::current_directory();
  Text full = here.value;
  // The root already ends with the separator and must not get a second one.
  if (!full.ends_with('/')) {
    full += '/';
  }
  return name == "." ? full : full + (name.starts_with("./") ? name.substr(2) : name);
}

bool writable_by_others(const Text& directory) {
  struct stat info;
  // A directory that cannot be looked at is not reported as writable by others.
  if (stat(dos::resolve_existing_name(directory).c_str(), &info) != 0) {
    return false;
  }
  // Root may write it whatever its mode: an owner of its own is no other.
  return (info.st_mode & S_IWOTH) != 0 ||
         ((info.st_mode & S_IWUSR) != 0 && info.st_uid != geteuid() && info.st_uid != 0) ||
         ((info.st_mode & S_IWGRP) != 0 && !group_is_ours(info.st_gid));
}

bool work_log_kept_without_dszlog() {
  return true;
}

}  // namespace platform
