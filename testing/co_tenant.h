// For tests of a shared upload area: another local account (a co-tenant),
// played by a child that drops to an unused user and group (no account is
// made, so the tests need root), and the state of a tree that such an
// account must not be able to change through dsz.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "posix/child_process.h"
#include "testing/test_support.h"

namespace platform {

// "nobody" on most systems; no file of a test belongs to it.
inline constexpr unsigned kCoTenant = 65534;

inline bool can_play_co_tenant() {
  return geteuid() == 0;
}

// True when the action returns true; an exception, which in a child would
// run the rest of the tests a second time, is false.
inline bool succeeds(const std::function<bool()>& action) {
  try {
    return action();
  } catch (...) {
    return false;
  }
}

// Runs the action as the co-tenant in a child of its own; true when the
// child dropped to that account and the action returned true.
inline bool as_co_tenant(const std::function<bool()>& action) {
  const pid_t child = fork();
  if (child == 0) {
    const bool dropped = setgroups(0, nullptr) == 0 && setgid(kCoTenant) == 0 &&
                         setuid(kCoTenant) == 0 && geteuid() == kCoTenant;
    _exit(dropped && succeeds(action) ? 0 : 1);
  }
  const posix::ChildEnd end = posix::wait_child(child, std::chrono::milliseconds{60'000});
  return end.exited && end.status == 0;
}

// A co-tenant that acts beside the test in two steps: the constructor
// returns once `first` is done, and `then` runs once the test says go.
// What `first` opens stays open until `then` is over.
class CoTenant {
 public:
  CoTenant(const std::function<bool()>& first, const std::function<bool()>& then) {
    int ready[2] = {-1, -1};
    int go[2] = {-1, -1};
    // Kept from the programs the test starts meanwhile: the go-ahead is the
    // end of the pipe, which a program holding it would put off.
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) {
      throw std::runtime_error("no pipe for a co-tenant");
    }
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(go[1]);
      const bool dropped = setgroups(0, nullptr) == 0 && setgid(kCoTenant) == 0 &&
                           setuid(kCoTenant) == 0 && geteuid() == kCoTenant;
      const bool done = dropped && succeeds(first);
      const char mark = done ? '1' : '0';
      char byte = 0;
      const bool told = write(ready[1], &mark, 1) == 1 && read(go[0], &byte, 1) >= 0;
      _exit(done && told && succeeds(then) ? 0 : 1);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char mark = 0;
    first_done_ = read(ready[0], &mark, 1) == 1 && mark == '1';
    close(ready[0]);
  }
  ~CoTenant() { finish(); }
  CoTenant(const CoTenant&) = delete;
  CoTenant& operator=(const CoTenant&) = delete;

  bool first_done() const { return first_done_; }

  // Lets `then` run, waits for the co-tenant and tells whether all it did
  // went well.
  bool finish() {
    if (go_ >= 0) {
      close(go_);
      go_ = -1;
      const posix::ChildEnd end = posix::wait_child(child_, std::chrono::milliseconds{60'000});
      all_done_ = first_done_ && end.exited && end.status == 0;
    }
    return all_done_;
  }

 private:
  pid_t child_ = -1;
  int go_ = -1;
  bool first_done_ = false;
  bool all_done_ = false;
};

// A directory the co-tenant may write: the upload area it shares.
inline void share_with_co_tenant(const std::filesystem::path& directory) {
  std::filesystem::permissions(directory, std::filesystem::perms::all);
}

// Every entry under the directory but those skipped (by their first
// component): its kind, mode, owner and bytes, or a link's target.
inline std::map<std::string, std::string> tree_state(const std::filesystem::path& directory,
                                                     const std::set<std::string>& skipped = {}) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> state;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    const std::string relative = entry.path().lexically_relative(directory).string();
    if (skipped.contains(relative.substr(0, relative.find('/')))) {
      continue;
    }
    struct stat status {};
    lstat(entry.path().c_str(), &status);
    std::string facts = std::to_string(status.st_mode) + " " + std::to_string(status.st_uid);
    if (entry.is_symlink()) {
      facts += " -> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      facts += " " + read_whole_file(entry.path());
    }
    state[relative] = facts;
  }
  return state;
}

}  // namespace platform
