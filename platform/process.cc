#include "platform/process.h"

#include <algorithm>
#include <string_view>

#include "dos/dos_bytes.h"
#include "platform/failure.h"
#include "platform/process_system.h"

namespace platform {
namespace {

constexpr int kConsoleWidth = 80;
constexpr std::chrono::seconds kKeyWaitLimit{30};
constexpr std::chrono::seconds kLongestKeyWait{24 * 60 * 60};

// Characters on the current console line.
int g_column = 0;
// Whether the operator has been told that no interpreter was found.
bool g_told_no_interpreter = false;

// Console text not yet written: a pass shows a dozen pieces before its
// first command, and one write for them all costs the system less. It is
// written before anything else reaches the console (a command's output, a
// report, a word on standard error) and when the program ends.
struct HeldConsole {
  std::string bytes;
  HeldConsole() = default;
  HeldConsole(const HeldConsole&) = delete;
  HeldConsole& operator=(const HeldConsole&) = delete;
  ~HeldConsole() {
    if (!bytes.empty()) {
      put_standard_output(bytes);
    }
  }
};
HeldConsole g_held;

void write_held_console() {
  if (!g_held.bytes.empty()) {
    put_standard_output(g_held.bytes);
    g_held.bytes.clear();
  }
}

void write_console(const Text& text, bool line_end) {
  g_held.bytes += lay_out_console_text(g_column, text, line_end, standard_output_is_terminal());
}

}  // namespace

Text tail_keeping_case(const Text& raw_tail) {
  const auto start = raw_tail.find_first_not_of(' ');
  if (start == Text::npos) {
    return {};
  }
  const auto cut = raw_tail.find_first_of(std::string_view("\r\0", 2), start);
  Text tail = raw_tail.substr(start, cut == Text::npos ? Text::npos : cut - start);
  const auto last = tail.find_last_not_of(' ');
  tail.erase(last == Text::npos ? 0 : last + 1);
  return tail;
}

Text prepare_command_tail(const Text& raw_tail) {
  Text tail = tail_keeping_case(raw_tail);
  for (char& byte : tail) {
    if (byte >= 'a' && byte <= 'z') {
      byte = static_cast<char>(byte - 'a' + 'A');
    }
  }
  return tail;
}

Text as_host_wrote(const Text& tail_text, const Text& raw_tail) {
  const Text kept = tail_keeping_case(raw_tail);
  const Text tail = prepare_command_tail(raw_tail);
  const auto at = tail.rfind(tail_text);
  if (tail_text.empty() || at == Text::npos) {
    return tail_text;
  }
  return kept.substr(at, tail_text.size());
}

std::optional<Text> find_environment_entry(const std::vector<std::string_view>& entries,
                                           const Text& name) {
  for (const std::string_view entry : entries) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return Text(entry.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

std::optional<Text> environment_entry(const Text& name) {
  return find_environment_entry(environment_entries(), name);
}

std::string lay_out_console_text(int& column, const Text& text, bool line_end, bool terminal) {
  std::string bytes;
  if (column > 0 && column + static_cast<long>(text.size()) > kConsoleWidth) {
    bytes += dos::kLineEnd;
    column = 0;
  }
  for (char byte : text) {
    // The program breaks the line itself, so that the column it counts is
    // the one the terminal shows.
    if (terminal && column >= kConsoleWidth) {
      bytes += dos::kLineEnd;
      column = 0;
    }
    bytes += byte;
    ++column;
  }
  if (line_end) {
    bytes += dos::kLineEnd;
    column = 0;
  }
  return bytes;
}

int column_after_output(std::string_view last_bytes) {
  const auto line_feed = last_bytes.rfind('\n');
  // Without a line end in sight the line is at least this long, which is
  // all the fit rule needs to know.
  return static_cast<int>(line_feed == std::string_view::npos ? last_bytes.size()
                                                              : last_bytes.size() - line_feed - 1);
}

std::chrono::seconds key_wait_limit_of(const std::optional<Text>& value) {
  if (!value || value->empty() || value->find_first_not_of("0123456789") != Text::npos) {
    return kKeyWaitLimit;
  }
  std::chrono::seconds limit{0};
  for (const char digit : *value) {
    limit = std::min(limit * 10 + std::chrono::seconds(digit - '0'), kLongestKeyWait);
  }
  return limit;
}

Text command_tail() {
  return prepare_command_tail(raw_command_tail());
}

Text as_host_wrote(const Text& tail_text) {
  return as_host_wrote(tail_text, raw_command_tail());
}

Text environment_value(const Text& name, Where where) {
  if (name.empty() || name.find_first_of(" =") != Text::npos) {
    raise_failure(FailureCode::kIllegalFunctionCall, where);
  }
  return environment_entry(name).value_or(Text());
}

std::optional<Text> environment_variable(const Text& name) {
  if (name.empty() || name.find('=') != Text::npos) {
    return std::nullopt;
  }
  return environment_entry(name);
}

std::chrono::seconds key_wait_limit() {
  return key_wait_limit_of(environment_variable("QUENTRAX_KEYWAIT"));
}

void console_write(const Text& text) {
  write_console(text, false);
}

void console_write_line(const Text& text) {
  write_console(text, true);
}

void clear_screen() {
  write_held_console();
  if (standard_output_is_terminal()) {
    clear_terminal_screen();
    g_column = 0;
  }
}

void sound_bell() {
  write_standard_output("\a");
}

void write_standard_output(const Text& bytes) {
  write_held_console();
  put_standard_output(bytes);
}

void write_standard_error(const Text& bytes) {
  write_held_console();
  put_standard_error(bytes);
}

CommandInterpreter command_interpreter() {
  // An empty COMSPEC is no interpreter, as when it is absent.
  const Text named = environment_entry("COMSPEC").value_or(Text());
  if (!named.empty()) {
    return {named, ""};
  }
  const InterpreterSearch search = default_interpreter();
  if (search.found.empty()) {
    return {"", "no command interpreter: COMSPEC is not set, and " + search.places};
  }
  return {search.found, ""};
}

void run_command(const Text& command, Where where) {
  if (command.size() > kLongestCommand) {
    raise_failure(FailureCode::kIllegalFunctionCall, where);
  }
  const CommandInterpreter interpreter = command_interpreter();
  if (interpreter.program.empty()) {
    // The failure report alone would not tell the operator what is
    // missing; once is enough for every command of the pass.
    if (!g_told_no_interpreter) {
      g_told_no_interpreter = true;
      write_standard_error(module_name() + ": " + interpreter.missing + "\n");
    }
    raise_failure(FailureCode::kIllegalFunctionCall, where);
  }
  write_held_console();
  std::vector<std::string> arguments;
  if (!command.empty()) {
    arguments = {"/C", command};
  }
  switch (run_interpreter(interpreter.program, arguments)) {
    case InterpreterStart::kRan:
      break;
    case InterpreterStart::kNoMemory:
      raise_failure(FailureCode::kOutOfMemory, where);
    case InterpreterStart::kFailed:
      raise_failure(FailureCode::kIllegalFunctionCall, where);
  }
  if (const std::optional<int> column = console_column_after_command()) {
    g_column = *column;
  }
}

}  // namespace platform
