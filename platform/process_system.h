// What the process services ask of the operating system: process.cc keeps
// the rules, process_posix.cc and process_win32.cc carry them out. The rules
// themselves are declared here as well, for their tests.
//
// The runtime's rule: a failure raises Failure (platform/failure.h).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace platform {

// --- The rules (process.cc) ---

// The tail rules applied to the text after the program's name.
Text prepare_command_tail(const Text& raw_tail);

// The text of the tail at the place of `tail_text`'s last occurrence in the
// prepared tail, with the letters as `raw_tail` has them; `tail_text` itself
// when the prepared tail does not hold it.
Text as_host_wrote(const Text& tail_text, const Text& raw_tail);

// The value of the first entry "NAME=value" whose name is exactly `name`;
// none when none matches. The name has been checked.
std::optional<Text> find_environment_entry(const std::vector<std::string_view>& entries,
                                           const Text& name);
// The same in the environment of the process.
std::optional<Text> environment_entry(const Text& name);

// The bytes that show `text` at console column `column` under the fit rule,
// wrapped at 80 on a terminal, with a line end after it when asked;
// `column` becomes the column after them.
std::string lay_out_console_text(int& column, const Text& text, bool line_end, bool terminal);

// The console column at the end of redirected output whose last bytes
// (or all of it) are `last_bytes`: the count after the last line feed.
int column_after_output(std::string_view last_bytes);

// The key wait's limit for a QUENTRAX_KEYWAIT of `value`: its decimal
// seconds (at most a day), else 30.
std::chrono::seconds key_wait_limit_of(const std::optional<Text>& value);

// --- The system side (process_posix.cc, process_win32.cc) ---

// The longest command line run_command hands to the interpreter.
extern const std::size_t kLongestCommand;

// The text after the program's name, before the tail rules.
Text raw_command_tail();

// The environment's entries "NAME=value" in their stored order, seen where
// the system keeps them (nothing copied: a pass looks up a few names in an
// environment of dozens); good until the environment changes or this is
// asked again.
std::vector<std::string_view> environment_entries();

// Whether standard output is a terminal (as opposed to redirected).
bool standard_output_is_terminal();

// The bytes written to standard output or error now, past the console text
// process.cc holds back.
void put_standard_output(const Text& bytes);
void put_standard_error(const Text& bytes);

void clear_terminal_screen();

enum class InterpreterStart { kRan, kNoMemory, kFailed };

// The interpreter that runs command lines when COMSPEC names none (empty
// when there is none to be found), and where it was looked for, in words.
struct InterpreterSearch {
  std::string found;
  std::string places;
};
InterpreterSearch default_interpreter();

// Starts the interpreter with the arguments and waits for it to end.
InterpreterStart run_interpreter(const std::string& interpreter,
                                 const std::vector<std::string>& arguments);

// The console column once a command has ended: where the command left the
// cursor, or the best the system can tell; none when it cannot be asked,
// and the column the program counted stands.
std::optional<int> console_column_after_command();

}  // namespace platform
