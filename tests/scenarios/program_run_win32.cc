#include <windows.h>

#include <chrono>
#include <stdexcept>

#include "dos/file_names.h"
#include "platform/process_system.h"
#include "tests/scenarios/program_run.h"

namespace scenarios {
namespace {

constexpr const char* kControlledNames[] = {"QUENTRAX", "quentrax", "COMSPEC",
                                            "DSZLOG",   "DSZPORT1", "DSZPORT2"};
constexpr std::chrono::milliseconds kLimit{120000};

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle_);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The build names its files as POSIX paths ("/work/..."); Windows takes
// them from the drive the test runs on, which the program's own directory
// need not be on.
std::string windows_path(const std::string& path) {
  char full[MAX_PATH];
  const DWORD length = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) {
    throw std::runtime_error("no Windows path for " + path);
  }
  return std::string(full, length);
}

Handle open_stream(const std::string& name, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE handle = ::CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherited, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open " + name);
  }
  return Handle(handle);
}

// The name of an entry; entries such as "=C:=C:\x" begin with "=".
std::string entry_name(const std::string& entry) {
  return entry.substr(0, entry.find('=', 1));
}

// The test's own environment, with the controlled names (in any letter
// case, as Windows would match them) as the run gives them and the stand-in
// directory first on PATH. The block keeps the case of each name, which the
// programs tell apart.
std::string environment_block(const ProgramRun& run) {
  std::string block;
  std::string path;
  auto add = [&block](const std::string& entry) {
    block += entry;
    block += '\0';
  };
  for (const std::string_view view : platform::environment_entries()) {
    const std::string entry(view);
    const std::string name = entry_name(entry);
    bool controlled = false;
    for (const char* controlled_name : kControlledNames) {
      controlled = controlled || dos::names_equal_ignoring_case(name, controlled_name);
    }
    if (dos::names_equal_ignoring_case(name, "PATH")) {
      path = entry.substr(name.size() + 1);
    } else if (!controlled) {
      add(entry);
    }
  }
  for (const auto& [name, value] : run.environment) {
    add(name + "=" + value);
  }
  add("PATH=" + windows_path(run.first_on_path) + (run.only_first_on_path ? "" : ";" + path));
  block += '\0';
  return block;
}

}  // namespace

std::string interpreter_program() {
  static const std::string interpreter = [] {
    char value[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableA("COMSPEC", value, sizeof value);
    if (length == 0 || length >= sizeof value) {
      throw std::runtime_error("COMSPEC names no interpreter");
    }
    return std::string(value, length);
  }();
  return interpreter;
}

// As Wine's cmd.exe, which the tests run under, greets; its prompt is the
// current directory without the closing separator.
std::string interpreter_session_output(const std::string& directory) {
  return "Microsoft Windows 6.1.7601\r\n\r\n" + directory.substr(0, directory.size() - 1) + ">";
}

std::optional<int> run_program(const ProgramRun& run) {
  const std::string program = windows_path(run.program);
  std::string command_line = "\"" + program + "\"";
  for (const std::string& argument : run.arguments) {
    command_line += " " + argument;
  }
  std::string environment = environment_block(run);

  const Handle input = open_stream("NUL", GENERIC_READ, OPEN_EXISTING);
  const Handle output = open_stream(run.standard_output, GENERIC_WRITE, CREATE_ALWAYS);
  const Handle error = open_stream(run.standard_error, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output.get();
  startup.hStdError = error.get();

  // The program and the interpreter and DSZ it starts share one job, so
  // that a run past the limit goes with everything it started.
  const Handle job(::CreateJobObjectA(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job.get() == nullptr ||
      !::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    throw std::runtime_error("no job for " + program);
  }
  PROCESS_INFORMATION child{};
  if (!::CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED, environment.data(), run.directory.c_str(), &startup,
                        &child)) {
    throw std::runtime_error("cannot start " + program);
  }
  const Handle process(child.hProcess);
  const Handle thread(child.hThread);
  if (!::AssignProcessToJobObject(job.get(), process.get())) {
    ::TerminateProcess(process.get(), 1);
    throw std::runtime_error("cannot place " + program + " in its job");
  }
  ::ResumeThread(thread.get());
  if (::WaitForSingleObject(process.get(), static_cast<DWORD>(kLimit.count())) != WAIT_OBJECT_0) {
    ::TerminateJobObject(job.get(), 1);
    ::WaitForSingleObject(process.get(), static_cast<DWORD>(kLimit.count()));
    throw std::runtime_error(program + " did not end within " +
                             std::to_string(kLimit.count() / 1000) + " s and was killed");
  }
  DWORD status = 0;
  ::GetExitCodeProcess(process.get(), &status);
  return static_cast<int>(status);
}

}  // namespace scenarios
