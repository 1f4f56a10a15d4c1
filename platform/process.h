// The program's surroundings: its command tail, the environment, the console
// and the command interpreter.
//
// The runtime's rule: a failure raises Failure (platform/failure.h).
#pragma once

#include <chrono>
#include <optional>

#include "platform/text.h"

namespace platform {

// Hands the process's arguments to the platform; called once by main. On
// Windows the command line comes from the system instead.
void set_program_arguments(int argc, char** argv);

// The text after the program's name: leading blanks skipped, cut at CR or
// NUL, a to z upper-cased, trailing blanks removed.
Text command_tail();

// A piece of the command tail as the host wrote it, before the tail's
// letters were upper-cased: where names tell case apart, the name of the
// file the host means. Unchanged when the tail does not hold it.
Text as_host_wrote(const Text& tail_text);

// Exact, case-telling lookup in stored order; empty when absent. An empty
// name, or one holding a blank or "=", fails with 5.
Text environment_value(const Text& name, Where where = Where::current());
// The same lookup for programs that tell a variable set empty from one not
// set at all (none); a name that cannot be set is never found.
std::optional<Text> environment_variable(const Text& name);

// 80 columns with the fit rule; CR LF and no wrapping when redirected. The
// text is held back until a command runs, other output is written, or the
// program ends.
void console_write(const Text& text);
void console_write_line(const Text& text);
void clear_screen();
void sound_bell();

// The interpreter run_command starts: COMSPEC, else the default. When there
// is none to be found, `program` is empty and `missing` says in one line
// where it was looked for.
struct CommandInterpreter {
  Text program;
  Text missing;
};
CommandInterpreter command_interpreter();

// Runs one command line through the interpreter (COMSPEC, else the default)
// with "/C" and the text, or no arguments for an empty text, and waits.
// Over 124 characters on Windows, 4096 on POSIX, or an interpreter that
// cannot be started: 5; lack of memory: 7.
void run_command(const Text& command, Where where = Where::current());

// For the failure report: standard output written directly (no fit rule),
// whether both standard input and output are terminals, and the key wait.
// On a telnet node the console is the caller's line: the wait ends by
// itself after key_wait_limit, QUENTRAX_KEYWAIT seconds (0: no wait) or
// else 30.
void write_standard_output(const Text& bytes);
// For a word to the operator that is not part of the console.
void write_standard_error(const Text& bytes);
bool console_is_interactive();
std::chrono::seconds key_wait_limit();
void wait_for_key(std::chrono::seconds limit);

}  // namespace platform
