#include "interpreter/builtin_commands.h"

#include <cerrno>
#include <optional>
#include <vector>

#include "dos/dos_bytes.h"
#include "dos/file_names.h"
#include "interpreter/arguments.h"
#include "interpreter/messages.h"
#include "interpreter/wildcard.h"
#include "posix/files.h"
#include "posix/stream_files.h"

namespace interpreter {

namespace {

int fail(const BuiltinStreams& streams, std::string_view message) {
  write_line(streams.error, message);
  return 1;
}

// DEL, TYPE and CD take one name, as on DOS. Empty when the words are not
// exactly one (the message is written).
std::optional<std::string> single_parameter(const std::string& arguments,
                                            const BuiltinStreams& streams) {
  std::vector<std::string> words = split_arguments(arguments);
  if (words.empty()) {
    fail(streams, kRequiredParameterMissing);
    return std::nullopt;
  }
  if (words.size() > 1) {
    fail(streams, std::string(kTooManyParameters) + words[1]);
    return std::nullopt;
  }
  return words[0];
}

int remove_one(const std::string& name, const BuiltinStreams& streams) {
  int error = posix::remove_file(name);
  return error == 0 ? 0 : fail(streams, file_error_message(name, error));
}

// Wildcards count in the last component only; the directories before it are
// taken as written (resolved without regard to case).
int delete_matching(const std::string& pattern, const BuiltinStreams& streams) {
  std::size_t slash = pattern.rfind('/');
  std::string prefix = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  std::string last = pattern.substr(prefix.size());
  if (!prefix.empty()) {
    prefix = dos::resolve_existing_name(prefix);
  }
  std::string directory = prefix.empty() ? "." : prefix;
  if (posix::file_kind(directory) != posix::FileKind::kDirectory) {
    return fail(streams, kPathNotFound);
  }
  std::vector<std::string> matched;
  for (const std::string& entry : dos::directory_entries(directory)) {
    std::string name = prefix + entry;
    if (matches_wildcard(last, entry) && posix::file_kind(name) != posix::FileKind::kDirectory) {
      matched.push_back(name);
    }
  }
  if (matched.empty()) {
    return fail(streams, kFileNotFound);
  }
  int status = 0;
  for (const std::string& name : matched) {
    if (remove_one(name, streams) != 0) {
      status = 1;
    }
  }
  return status;
}

int run_del(Session&, const std::string& arguments, const BuiltinStreams& streams) {
  std::optional<std::string> pattern = single_parameter(arguments, streams);
  if (!pattern) {
    return 1;
  }
  std::size_t slash = pattern->rfind('/');
  if (has_wildcards(slash == std::string::npos ? *pattern : pattern->substr(slash + 1))) {
    return delete_matching(*pattern, streams);
  }
  return remove_one(dos::resolve_existing_name(*pattern), streams);
}

// Copies up to the first 1Ah byte, which ends a DOS text file.
int run_type(Session&, const std::string& arguments, const BuiltinStreams& streams) {
  std::optional<std::string> written = single_parameter(arguments, streams);
  if (!written) {
    return 1;
  }
  std::string name = dos::resolve_existing_name(*written);
  // Reading a directory opens on POSIX and fails only at the first read.
  if (posix::file_kind(name) == posix::FileKind::kDirectory) {
    return fail(streams, kAccessDenied);
  }
  posix::OpenedStream file = posix::open_stream(name, posix::StreamMode::kRead);
  if (file.system_error != 0) {
    return fail(streams, file_error_message(name, file.system_error));
  }
  posix::StreamResult copied = posix::copy_stream(file.value, streams.output, dos::kEndMarker);
  posix::close_stream(file.value);
  // A reader at the other end of a pipe that has stopped reading is no
  // fault of TYPE.
  if (copied.system_error == 0 || copied.system_error == EPIPE) {
    return 0;
  }
  return fail(streams, file_error_message(name, copied.system_error));
}

bool word_is(std::string_view text, std::string_view word) {
  return dos::names_equal_ignoring_case(std::string(text), std::string(word));
}

// ECHO prints its text after the one byte that ended the command name, blanks
// and quotes as written; alone it tells the echo state, which ON and OFF set.
int run_echo(Session& session, const std::string& arguments, const BuiltinStreams& streams) {
  std::string text = arguments.empty() ? "" : arguments.substr(1);
  std::size_t first = text.find_first_not_of(" \t");
  std::size_t last = text.find_last_not_of(" \t");
  std::string_view word = first == std::string::npos
                              ? std::string_view()
                              : std::string_view(text).substr(first, last - first + 1);
  if (word.empty()) {
    write_line(streams.output, session.echo_on ? "ECHO is on" : "ECHO is off");
  } else if (word_is(word, "on") || word_is(word, "off")) {
    session.echo_on = word_is(word, "on");
  } else {
    write_line(streams.output, text);
  }
  return 0;
}

int run_rem(Session&, const std::string&, const BuiltinStreams&) {
  return 0;
}

// CD alone prints the current directory.
int run_cd(Session&, const std::string& arguments, const BuiltinStreams& streams) {
  if (split_arguments(arguments).empty()) {
    write_line(streams.output, posix::current_directory().value);
    return 0;
  }
  std::optional<std::string> directory = single_parameter(arguments, streams);
  if (!directory) {
    return 1;
  }
  if (posix::change_directory(dos::resolve_existing_name(*directory)) != 0) {
    return fail(streams, kInvalidDirectory);
  }
  return 0;
}

// Like the programs' own clear screen, CLS writes nothing into a file.
int run_cls(Session&, const std::string&, const BuiltinStreams& streams) {
  if (posix::is_terminal(streams.output)) {
    posix::write_stream(streams.output, dos::kClearScreen);
  }
  return 0;
}

int run_exit(Session& session, const std::string&, const BuiltinStreams&) {
  session.exit_requested = true;
  return 0;
}

struct Builtin {
  std::string_view name;
  BuiltinCommand command;
};

constexpr Builtin kBuiltins[] = {
    {"del", run_del}, {"erase", run_del}, {"type", run_type}, {"echo", run_echo}, {"rem", run_rem},
    {"cd", run_cd},   {"chdir", run_cd},  {"cls", run_cls},   {"exit", run_exit},
};

}  // namespace

BuiltinCommand find_builtin(std::string_view name) {
  for (const Builtin& builtin : kBuiltins) {
    if (word_is(name, builtin.name)) {
      return builtin.command;
    }
  }
  return nullptr;
}

}  // namespace interpreter
