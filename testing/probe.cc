// Acts out one case of the failure and process services for the tests, in
// a process of its own, so that a test can look at what reaches standard
// output and how the program ends:
//
//   platform_probe CASE [ARGUMENT...]
//
// Failures are raised on fixed line numbers (set with #line just before the
// call) so that a test knows the position of each code location.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_bytes.h"
#include "platform/end_actions.h"
#include "platform/failure.h"
#include "platform/process.h"
#include "platform/run_sequence.h"
#include "platform/text_files.h"
#include "posix/child_process.h"

namespace {

using platform::FailureCode;
using platform::GuardState;

using Arguments = std::vector<std::string>;

// A step of a run sequence; it returns the index of the step to go on at.
using Step = int (*)(GuardState& guard);

// Runs the steps from the first through the run sequence's own step loop.
// A memory failure is located where this is called.
[[noreturn]] void run_steps(const std::vector<Step>& steps,
                            std::source_location where = std::source_location::current()) {
  GuardState guard;
  platform::run_steps(
      guard, 0, static_cast<int>(steps.size()),
      [&](int step) { return steps[static_cast<std::size_t>(step)](guard); }, where);
}

void say(std::string_view text) {
  platform::write_standard_output(std::string(text) + std::string(dos::kLineEnd));
}

void register_end_actions() {
  platform::add_end_action([] { platform::write_standard_output("<end 1>"); });
  platform::add_end_action([] { platform::write_standard_output("<end 2>"); });
}

[[noreturn]] void unguarded(const Arguments&) {
  register_end_actions();
  run_steps({
      [](GuardState&) -> int {
        platform::set_line_number(100);
#line 1100
        platform::raise_failure(FailureCode::kFileNotFound);
      },
  });
}

[[noreturn]] void two_in_a_row(const Arguments&) {
  register_end_actions();
  run_steps({
      [](GuardState& guard) -> int {
        platform::set_line_number(1500);
        platform::install_guard(guard, 1);
#line 1201
        platform::raise_failure(FailureCode::kFileNotFound);
      },
      [](GuardState& guard) -> int {
        // A new recovery point while the first failure is pending does not
        // trap the second.
        platform::install_guard(guard, 2);
        platform::set_line_number(1530);
#line 1202
        platform::raise_failure(FailureCode::kInputPastEndOfFile);
      },
      [](GuardState&) -> int {
        say("not reached");
        return 3;
      },
  });
}

[[noreturn]] void remove_after_jump(const Arguments&) {
  register_end_actions();
  run_steps({
      [](GuardState& guard) -> int {
        platform::set_line_number(6000);
        platform::install_guard(guard, 1);
#line 1301
        platform::raise_failure(FailureCode::kPathFileAccessError);
      },
      [](GuardState& guard) -> int {
        platform::set_line_number(6500);
        platform::remove_guard(guard);
        say("not reached");
        return 2;
      },
  });
}

[[noreturn]] void resume_then_fail(const Arguments&) {
  register_end_actions();
  run_steps({
      [](GuardState& guard) -> int {
        platform::set_line_number(4);
        platform::install_guard(guard, 1);
#line 1401
        platform::raise_failure(FailureCode::kFileNotFound);
      },
      [](GuardState& guard) -> int {
        say("trapped once");
        return platform::resume_at(guard, 2);
      },
      [](GuardState& guard) -> int {
        platform::install_guard(guard, 3);
#line 1402
        platform::raise_failure(FailureCode::kFileNotFound);
      },
      [](GuardState& guard) -> int {
        say("trapped twice");
        return platform::resume_at(guard, 4);
      },
  });
}

[[noreturn]] void unknown_code(const Arguments&) {
  register_end_actions();
  platform::set_module_name("TORMAVEL");
  run_steps({
      [](GuardState&) -> int {
        platform::set_line_number(0);
#line 1501
        platform::raise_failure(static_cast<FailureCode>(99));
      },
  });
}

[[noreturn]] void normal_end(const Arguments&) {
  register_end_actions();
  platform::set_line_number(9900);
  platform::end_program();
}

[[noreturn]] void out_of_memory_at_start(const Arguments&) {
  register_end_actions();
  platform::end_out_of_memory_at_start();
}

[[noreturn]] void end_action_fails(const Arguments&) {
  platform::add_end_action([] { platform::write_standard_output("<end 1>"); });
  platform::add_end_action([] {
#line 1601
    platform::raise_failure(FailureCode::kDiskFull);
  });
  platform::add_end_action([] { platform::write_standard_output("<end 2>"); });
  platform::set_line_number(7000);
  platform::end_program();
}

// Memory running out inside a step: unguarded it is reported, guarded it is
// trapped like any failure. The report locates it at the loop's caller.
[[noreturn]] void out_of_memory_in_a_step(const Arguments&) {
  register_end_actions();
  const std::vector<Step> steps = {
      [](GuardState&) -> int {
        platform::set_line_number(800);
        throw std::bad_alloc();
      },
  };
#line 1701
  run_steps(steps);
}

[[noreturn]] void out_of_memory_trapped(const Arguments&) {
  register_end_actions();
  const std::vector<Step> steps = {
      [](GuardState& guard) -> int {
        platform::install_guard(guard, 1);
        throw std::bad_alloc();
      },
      [](GuardState& guard) -> int {
        say("trapped");
        return platform::resume_at(guard, 2);
      },
  };
  run_steps(steps);
}

// The cases of the fit rule, then the screen and the bell.
[[noreturn]] void console(const Arguments&) {
  platform::console_write("Directory ");
  platform::console_write_line(std::string(70, 'a'));
  platform::console_write("Directory ");
  platform::console_write_line(std::string(75, 'b'));
  platform::console_write_line(std::string(100, 'c'));
  platform::clear_screen();
  platform::sound_bell();
  platform::console_write("d");
  platform::console_write_line("");
  platform::end_program();
}

// Console text, a word on standard error, then console text again.
[[noreturn]] void console_and_error(const Arguments&) {
  platform::console_write_line("held");
  platform::write_standard_error("said\n");
  platform::console_write("after");
  platform::end_program();
}

// ARGUMENT 1 is run as a command between two console texts, the second
// being ARGUMENT 2.
Arguments g_run_arguments;

[[noreturn]] void run(const Arguments& arguments) {
  g_run_arguments = arguments;
  run_steps({
      [](GuardState&) -> int {
        platform::console_write("before ");
#line 2001
        platform::run_command(g_run_arguments.at(0));
        platform::console_write_line(g_run_arguments.at(1));
        return 1;
      },
  });
}

// Opens ARGUMENT 1 for reading and ARGUMENT 2 for writing, writes
// ARGUMENT 3 lines of 100 bytes to it, then fails with the file open.
[[noreturn]] void files(const Arguments& arguments) {
  g_run_arguments = arguments;
  run_steps({
      [](GuardState&) -> int {
        platform::open_for_reading(2, g_run_arguments.at(0));
        platform::open_for_writing(1, g_run_arguments.at(1));
        for (int line = std::stoi(g_run_arguments.at(2)); line > 0; --line) {
#line 2101
          platform::write_line(1, std::string(100, 'x'));
        }
#line 2102
        platform::raise_failure(FailureCode::kFileNotFound);
      },
  });
}

// Helpers for starting children: standard input copied to standard
// output, a line on standard error.
[[noreturn]] void echo(const Arguments&) {
  char buffer[4096];
  ssize_t got;
  while ((got = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
    if (write(STDOUT_FILENO, buffer, static_cast<std::size_t>(got)) != got) {
      std::_Exit(2);
    }
  }
  std::fputs("to standard error", stderr);
  std::exit(0);
}

[[noreturn]] void print_directory(const Arguments&) {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) {
    std::exit(2);
  }
  std::fputs(buffer, stdout);
  std::exit(0);
}

// The numbers of the open descriptors, each followed by a blank.
[[noreturn]] void list_descriptors(const Arguments&) {
  std::string numbers;
  for (int fd = 0; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) {
      numbers += std::to_string(fd) + " ";
    }
  }
  platform::write_standard_output(numbers);
  std::exit(0);
}

[[noreturn]] void hang(const Arguments&) {
  for (;;) {
    pause();
  }
}

[[noreturn]] void exit_with(const Arguments& arguments) {
  std::exit(std::stoi(arguments.at(0)));
}

void terminate(const Arguments&) {
  raise(SIGTERM);
}

// Each named variable as "NAME=VALUE", or "NAME unset", a line each.
[[noreturn]] void environment(const Arguments& names) {
  std::string text;
  for (const std::string& name : names) {
    const char* value = std::getenv(name.c_str());
    text += value != nullptr ? name + "=" + value + "\n" : name + " unset\n";
  }
  platform::write_standard_output(text);
  std::exit(0);
}

// Catches the stop signals, starts a copy of itself that hangs as a group
// of its own, and is sent the signal named by number: tells how the wait
// for the copy ended.
[[noreturn]] void stop_on_signal(const Arguments& arguments) {
  posix::catch_stop_signals();
  posix::ChildRequest request;
  request.program = "/proc/self/exe";
  request.arguments = {"hang"};
  request.own_process_group = true;
  const posix::StartedChild child = posix::start_child(request);
  raise(std::stoi(arguments.at(0)));
  const posix::ChildEnd end = posix::wait_group(child.process_id, std::chrono::hours(1));
  platform::write_standard_output(
      "stopped " + std::to_string(end.stopped) + " by " + std::to_string(posix::stop_signal()) +
      " reaped " + std::to_string(waitpid(child.process_id, nullptr, WNOHANG)) + "\n");
  std::exit(0);
}

struct Case {
  std::string_view name;
  void (*act)(const Arguments& arguments);
};

constexpr Case kCases[] = {
    {"unguarded", unguarded},
    {"two_in_a_row", two_in_a_row},
    {"remove_after_jump", remove_after_jump},
    {"resume_then_fail", resume_then_fail},
    {"unknown_code", unknown_code},
    {"normal_end", normal_end},
    {"out_of_memory_at_start", out_of_memory_at_start},
    {"end_action_fails", end_action_fails},
    {"out_of_memory_in_a_step", out_of_memory_in_a_step},
    {"out_of_memory_trapped", out_of_memory_trapped},
    {"console", console},
    {"console_and_error", console_and_error},
    {"run", run},
    {"files", files},
    {"echo", echo},
    {"print_directory", print_directory},
    {"list_descriptors", list_descriptors},
    {"hang", hang},
    {"exit", exit_with},
    {"terminate", terminate},
    {"environment", environment},
    {"stop_on_signal", stop_on_signal},
};

}  // namespace

int main(int argc, char** argv) {
  platform::set_program_arguments(argc, argv);
  platform::set_module_name("QUENTRAX");
  const std::string_view name = argc > 1 ? argv[1] : "";
  for (const auto& entry : kCases) {
    if (entry.name == name) {
      entry.act(Arguments(argv + 2, argv + argc));
      return 2;
    }
  }
  std::fprintf(stderr, "platform_probe: no case %s\n", std::string(name).c_str());
  return 2;
}
