#include "interpreter/run_line.h"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "dos/file_names.h"
#include "interpreter/arguments.h"
#include "interpreter/builtin_commands.h"
#include "interpreter/command_line.h"
#include "interpreter/messages.h"
#include "posix/child_process.h"
#include "posix/program_search.h"
#include "posix/stream_files.h"

namespace interpreter {

namespace {

using posix::kInheritStream;
using posix::StreamHandle;

constexpr int kSignalStatusBase = 128;

void release(StreamHandle& handle) {
  if (handle != kInheritStream) {
    posix::close_stream(handle);
  }
  handle = kInheritStream;
}

struct PlannedStage {
  const Stage* stage = nullptr;
  BuiltinCommand builtin = nullptr;
  std::string program;
  StreamHandle input = kInheritStream;
  StreamHandle output = kInheritStream;
  int process_id = 0;
  int status = 0;
};

// Owns the stages' open handles, so that every way out closes them.
struct Plan {
  std::vector<PlannedStage> stages;
  ~Plan() {
    for (PlannedStage& planned : stages) {
      release(planned.input);
      release(planned.output);
    }
  }
};

int refuse(std::string_view message) {
  write_line(posix::kStandardError, message);
  return 1;
}

// Inputs are opened before outputs, so that a missing input leaves every
// output file as it was.
bool open_redirections(Plan& plan) {
  for (PlannedStage& planned : plan.stages) {
    const std::string& written = planned.stage->redirections.input;
    if (written.empty()) {
      continue;
    }
    std::string name = dos::resolve_existing_name(written);
    posix::OpenedStream opened = posix::open_stream(name, posix::StreamMode::kRead);
    if (opened.system_error != 0) {
      refuse(file_error_message(name, opened.system_error));
      return false;
    }
    planned.input = opened.value;
  }
  for (PlannedStage& planned : plan.stages) {
    const Redirections& redirections = planned.stage->redirections;
    if (redirections.output.empty()) {
      continue;
    }
    std::string name = dos::resolve_name_for_create(redirections.output);
    posix::OpenedStream opened = posix::open_stream(
        name, redirections.append ? posix::StreamMode::kAppend : posix::StreamMode::kCreate);
    if (opened.system_error != 0) {
      refuse(file_error_message(name, opened.system_error));
      return false;
    }
    planned.output = opened.value;
  }
  return true;
}

// A redirection takes the place of the pipe on its side; the unused pipe end
// is closed, so that its partner sees the end of the input or a gone reader.
bool connect_pipes(Plan& plan) {
  for (std::size_t i = 0; i + 1 < plan.stages.size(); ++i) {
    const posix::Result<posix::Pipe> made = posix::make_pipe();
    if (made.system_error != 0) {
      refuse(made.system_error == ENOMEM ? kInsufficientMemory : kTooManyFilesOpen);
      return false;
    }
    posix::Pipe pipe = made.value;
    PlannedStage& writer = plan.stages[i];
    PlannedStage& reader = plan.stages[i + 1];
    if (writer.output == kInheritStream) {
      writer.output = pipe.write_end;
    } else {
      release(pipe.write_end);
    }
    if (reader.input == kInheritStream) {
      reader.input = pipe.read_end;
    } else {
      release(pipe.read_end);
    }
  }
  return true;
}

std::string start_failure_message(const posix::StartedChild& started) {
  if (started.outcome == posix::StartOutcome::kNoMemory) {
    return std::string(kInsufficientMemory);
  }
  if (started.outcome == posix::StartOutcome::kFailed &&
      (started.system_error == EACCES || started.system_error == EPERM)) {
    return std::string(kAccessDenied);
  }
  return std::string(kBadCommand);
}

void start_program(PlannedStage& planned) {
  posix::ChildRequest request;
  request.program = planned.program;
  request.arguments = split_arguments(planned.stage->arguments);
  request.standard_input = planned.input;
  request.standard_output = planned.output;
  posix::StartedChild started = posix::start_child(request);
  release(planned.input);
  release(planned.output);
  if (started.outcome == posix::StartOutcome::kStarted) {
    planned.process_id = started.process_id;
  } else {
    planned.status = refuse(start_failure_message(started));
  }
}

// PATH first, then the directory that comshell's own file is in.
std::optional<std::string> find_stage_program(const Session& session, const std::string& name) {
  std::optional<std::string> found = posix::find_program(name, session.path_variable);
  if (found || name.find('/') != std::string::npos) {
    return found;
  }
  const std::string own = posix::own_program_path(session.program);
  const auto slash = own.rfind('/');
  if (slash == std::string::npos) {
    return std::nullopt;
  }
  return posix::find_program(name, own.substr(0, slash));
}

// The one program of a line without redirection, which can run in this
// process's place.
bool runs_in_place(const Plan& plan) {
  if (plan.stages.size() != 1 || plan.stages.front().builtin != nullptr) {
    return false;
  }
  const Redirections& redirections = plan.stages.front().stage->redirections;
  return redirections.input.empty() && redirections.output.empty();
}

int run(Session& session, std::string_view line, bool last) {
  CommandLine parsed = parse_command_line(line);
  if (parsed.syntax_error) {
    return refuse(kSyntaxError);
  }
  if (parsed.stages.empty()) {
    return 0;
  }

  Plan plan;
  for (const Stage& stage : parsed.stages) {
    PlannedStage planned;
    planned.stage = &stage;
    planned.builtin = find_builtin(stage.name);
    if (planned.builtin == nullptr) {
      std::optional<std::string> program = find_stage_program(session, stage.name);
      if (!program) {
        return refuse(kBadCommand);
      }
      planned.program = *program;
    }
    plan.stages.push_back(std::move(planned));
  }
  // Nothing is left to do after it: a start and a wait are saved, and
  // signals reach the program without a go-between.
  if (last && runs_in_place(plan)) {
    const PlannedStage& only = plan.stages.front();
    return refuse(start_failure_message(
        posix::replace_process(only.program, split_arguments(only.stage->arguments))));
  }
  if (!open_redirections(plan) || !connect_pipes(plan)) {
    return 1;
  }

  // Built-in commands never read their input, and they run only once every
  // program is started, so that a pipe they fill always has its reader.
  for (PlannedStage& planned : plan.stages) {
    if (planned.builtin != nullptr) {
      release(planned.input);
    }
  }
  for (PlannedStage& planned : plan.stages) {
    if (planned.builtin == nullptr) {
      start_program(planned);
    }
  }
  for (PlannedStage& planned : plan.stages) {
    if (planned.builtin == nullptr) {
      continue;
    }
    StreamHandle output =
        planned.output == kInheritStream ? posix::kStandardOutput : planned.output;
    // A built-in that a hangup or a stop meets (a long TYPE, or one that
    // waits on a pipe) ends with the process: no program would stop it.
    posix::end_at_hangups(true);
    planned.status =
        planned.builtin(session, planned.stage->arguments, {output, posix::kStandardError});
    posix::end_at_hangups(false);
    release(planned.output);
  }
  for (PlannedStage& planned : plan.stages) {
    if (planned.process_id == 0) {
      continue;
    }
    posix::ChildEnd end = posix::wait_child(planned.process_id);
    planned.status = end.exited ? end.status : kSignalStatusBase + end.status;
  }
  return plan.stages.back().status;
}

}  // namespace

int run_line(Session& session, std::string_view line) {
  return run(session, line, false);
}

int run_last_line(Session& session, std::string_view line) {
  return run(session, line, true);
}

}  // namespace interpreter
