#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "dos/file_names.h"
#include "platform/process.h"
#include "platform/process_system.h"

namespace platform {
namespace {

// Lets the keys of the typing that led to the failure go by before the
// wait discards what was typed ahead.
constexpr std::chrono::milliseconds kPauseBeforeKeyWait{300};
// The most read back from redirected output to find its last line end.
constexpr LONGLONG kColumnLookBack = 4096;

// The tail made of arguments handed in, when they are not the process's own.
std::optional<Text> g_given_tail;

HANDLE standard_handle(DWORD which) {
  return ::GetStdHandle(which);
}

bool is_console(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

bool write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
        put == 0) {
      return false;
    }
    bytes.remove_prefix(put);
  }
  return true;
}

// The text after the program's name as the C runtime finds the name: up to
// its closing quote when it starts with one, else up to the first blank or
// tab.
std::string_view text_after_program_name(std::string_view line) {
  std::size_t end;
  if (!line.empty() && line.front() == '"') {
    end = line.find('"', 1);
    end = end == std::string_view::npos ? line.size() : end + 1;
  } else {
    end = line.find_first_of(" \t");
    end = end == std::string_view::npos ? line.size() : end;
  }
  return line.substr(end);
}

// The interpreter's own name opens its command line; with a blank in it, it
// is quoted so that the interpreter finds its switch after it.
std::string interpreter_command_line(const std::string& interpreter,
                                     const std::vector<std::string>& arguments) {
  std::string line = interpreter.find_first_of(" \t") == std::string::npos
                         ? interpreter
                         : "\"" + interpreter + "\"";
  for (const auto& argument : arguments) {
    line += ' ';
    line += argument;
  }
  return line;
}

// A child started with STARTF_USESTDHANDLES takes only handles that may be
// inherited.
HANDLE inheritable(HANDLE handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  return handle;
}

// Redirected to a file, the command's output is in the file: the column is
// what follows its last line end before the shared file position. The
// handle may be open for writing only, so the file is read through a
// second handle.
int file_column(HANDLE output) {
  LARGE_INTEGER zero{};
  LARGE_INTEGER end{};
  if (!::SetFilePointerEx(output, zero, &end, FILE_CURRENT) || end.QuadPart <= 0) {
    return 0;
  }
  HANDLE reader =
      ::ReOpenFile(output, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (reader == INVALID_HANDLE_VALUE) {
    return 0;
  }
  const LONGLONG start = end.QuadPart > kColumnLookBack ? end.QuadPart - kColumnLookBack : 0;
  std::string bytes(static_cast<std::size_t>(end.QuadPart - start), '\0');
  LARGE_INTEGER from;
  from.QuadPart = start;
  DWORD got = 0;
  const bool read =
      ::SetFilePointerEx(reader, from, nullptr, FILE_BEGIN) &&
      ::ReadFile(reader, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  ::CloseHandle(reader);
  if (!read) {
    return 0;
  }
  bytes.resize(got);
  return column_after_output(bytes);
}

// Shift, Ctrl, Alt and the lock keys on their own type nothing.
bool is_modifier_key(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return false;
  }
}

bool are_own_arguments(int argc, char** argv) {
  if (argc != __argc) {
    return false;
  }
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], __argv[i]) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

const std::size_t kLongestCommand = 124;

// Windows hands the program its command line as one text, and the tail is
// taken from it: the arguments the C runtime split from it lose runs of
// blanks and quotes. Arguments other than the process's own stand for a
// command line of those words, joined as on POSIX. (The C runtime hands
// main a copy of its arguments, so they are compared by their text.)
void set_program_arguments(int argc, char** argv) {
  g_given_tail.reset();
  if (are_own_arguments(argc, argv)) {
    return;
  }
  g_given_tail.emplace();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) {
      *g_given_tail += ' ';
    }
    *g_given_tail += argv[i];
  }
}

Text raw_command_tail() {
  if (g_given_tail) {
    return *g_given_tail;
  }
  const char* line = ::GetCommandLineA();
  return Text(text_after_program_name(line == nullptr ? "" : line));
}

std::vector<std::string_view> environment_entries() {
  // The block the system hands out is given back at once; the views look
  // into this copy of it until the next call.
  static std::string kept;
  kept.clear();
  std::vector<std::string_view> entries;
  char* block = ::GetEnvironmentStringsA();
  if (block == nullptr) {
    return entries;
  }
  const char* end = block;
  while (*end != '\0') {
    end += std::strlen(end) + 1;
  }
  kept.assign(block, static_cast<std::size_t>(end - block));
  ::FreeEnvironmentStringsA(block);
  for (std::size_t at = 0; at < kept.size(); at = kept.find('\0', at) + 1) {
    entries.emplace_back(kept.c_str() + at);
  }
  return entries;
}

bool standard_output_is_terminal() {
  return is_console(standard_handle(STD_OUTPUT_HANDLE));
}

void clear_terminal_screen() {
  HANDLE output = standard_handle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(output, &info)) {
    return;
  }
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD home{0, 0};
  DWORD done = 0;
  ::FillConsoleOutputCharacterA(output, ' ', cells, home, &done);
  ::FillConsoleOutputAttribute(output, info.wAttributes, cells, home, &done);
  ::SetConsoleCursorPosition(output, home);
}

// Windows keeps its interpreter under the name "ComSpec" and matches names
// of variables without regard to case, so an entry spelt exactly "COMSPEC"
// is seldom there: the system's own entry, found case-blind, comes next,
// and "\COMMAND.COM" only when there is none.
InterpreterSearch default_interpreter() {
  constexpr std::string_view kName = "COMSPEC=";
  for (const std::string_view entry : environment_entries()) {
    if (entry.size() > kName.size() &&
        dos::names_equal_ignoring_case(std::string(entry.substr(0, kName.size())),
                                       std::string(kName))) {
      return {std::string(entry.substr(kName.size())), ""};
    }
  }
  return {"\\COMMAND.COM", ""};
}

InterpreterStart run_interpreter(const std::string& interpreter,
                                 const std::vector<std::string>& arguments) {
  // Whatever another layer holds in a stdio buffer reaches the console
  // before the command writes to it.
  std::fflush(nullptr);
  std::string command_line = interpreter_command_line(interpreter, arguments);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(standard_handle(STD_INPUT_HANDLE));
  startup.hStdOutput = inheritable(standard_handle(STD_OUTPUT_HANDLE));
  startup.hStdError = inheritable(standard_handle(STD_ERROR_HANDLE));
  PROCESS_INFORMATION child{};
  if (!::CreateProcessA(interpreter.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &startup, &child)) {
    const DWORD error = ::GetLastError();
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY
               ? InterpreterStart::kNoMemory
               : InterpreterStart::kFailed;
  }
  ::CloseHandle(child.hThread);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  ::CloseHandle(child.hProcess);
  return InterpreterStart::kRan;
}

std::optional<int> console_column_after_command() {
  HANDLE output = standard_handle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(output, &info)) {
    return info.dwCursorPosition.X;
  }
  if (::GetFileType(output) == FILE_TYPE_DISK) {
    return file_column(output);
  }
  // A pipe or a device keeps no record of what the command wrote.
  return 0;
}

void put_standard_output(const Text& bytes) {
  write_all(standard_handle(STD_OUTPUT_HANDLE), bytes);
}

void put_standard_error(const Text& bytes) {
  write_all(standard_handle(STD_ERROR_HANDLE), bytes);
}

bool console_is_interactive() {
  return is_console(standard_handle(STD_INPUT_HANDLE)) &&
         is_console(standard_handle(STD_OUTPUT_HANDLE));
}

void wait_for_key(std::chrono::seconds limit) {
  std::this_thread::sleep_for(kPauseBeforeKeyWait);
  HANDLE input = standard_handle(STD_INPUT_HANDLE);
  DWORD saved;
  if (!::GetConsoleMode(input, &saved)) {
    return;
  }
  // Without line input, echo and processed input, one key press is one
  // event and Ctrl+C a key like any other.
  ::SetConsoleMode(input, 0);
  ::FlushConsoleInputBuffer(input);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || ::WaitForSingleObject(input, static_cast<DWORD>(left)) != WAIT_OBJECT_0) {
      break;
    }
    INPUT_RECORD record;
    DWORD got = 0;
    if (!::ReadConsoleInputA(input, &record, 1, &got)) {
      break;
    }
    if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !is_modifier_key(record.Event.KeyEvent.wVirtualKeyCode)) {
      break;
    }
  }
  // The release of the key, and whatever else came with it, is dropped too:
  // nothing of the wait reaches the host's input afterwards.
  ::FlushConsoleInputBuffer(input);
  ::SetConsoleMode(input, saved);
}

}  // namespace platform
