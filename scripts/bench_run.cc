// scripts/bench's measuring hand: starts a command COUNT times, one after
// the other, and prints the CPU time (user + system, microseconds) that the
// runs took together and the largest peak memory (KiB) of one run. Both come
// from wait4, so they count the command and every process below it that it
// waited for, and nothing of this program itself.
//
//   bench_run [-t FILE] [-a FILE] [-x STATUS] COUNT PROGRAM [ARGUMENT...]
//
// -t empties FILE before each run (so repeated appends keep the disk free);
// -a appends the command's standard output to FILE, else it goes to
// /dev/null, like its standard error; its standard input is /dev/null. PROGRAM
// is looked up in PATH. A run that does not exit with STATUS (0
// when not given) ends the measurement with status 1.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

long long microseconds(const timeval& time) {
  return static_cast<long long>(time.tv_sec) * 1000000 + time.tv_usec;
}

int usage() {
  std::fprintf(stderr,
               "usage: bench_run [-t FILE] [-a FILE] [-x STATUS] COUNT PROGRAM [ARGUMENT...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* emptied = nullptr;
  const char* appended = nullptr;
  int expected = 0;
  int next = 1;
  while (next + 1 < argc && argv[next][0] == '-') {
    if (std::strcmp(argv[next], "-t") == 0) {
      emptied = argv[next + 1];
    } else if (std::strcmp(argv[next], "-a") == 0) {
      appended = argv[next + 1];
    } else if (std::strcmp(argv[next], "-x") == 0) {
      expected = std::atoi(argv[next + 1]);
    } else {
      return usage();
    }
    next += 2;
  }
  if (argc - next < 2) {
    return usage();
  }
  const long count = std::strtol(argv[next], nullptr, 10);
  char** command = argv + next + 1;

  long long cpu = 0;
  long peak = 0;
  for (long run = 0; run < count; ++run) {
    if (emptied != nullptr) {
      const int file = open(emptied, O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (file < 0) {
        std::perror(emptied);
        return 1;
      }
      close(file);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (appended != nullptr) {
      posix_spawn_file_actions_addopen(&actions, 1, appended, O_WRONLY | O_CREAT | O_APPEND, 0666);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    pid_t child = 0;
    const int error = posix_spawnp(&child, command[0], &actions, nullptr, command, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      std::fprintf(stderr, "%s: %s\n", command[0], std::strerror(error));
      return 1;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
      std::perror("wait4");
      return 1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expected) {
      std::fprintf(stderr, "%s did not exit %d (wait status %d)\n", command[0], expected, status);
      return 1;
    }
    cpu += microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
    if (usage.ru_maxrss > peak) {
      peak = usage.ru_maxrss;
    }
  }
  std::printf("%lld %ld\n", cpu, peak);
  return 0;
}
