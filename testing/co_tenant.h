// For tests of a shared upload area: another local account (a co-tenant),
// played by a child that drops to an unused user and group (no account is
// made, so the tests need root), and the state of a tree that such an
// account must not be able to change through dsz.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "posix/child_process.h"
#include "testing/test_support.h"

namespace platform {

// "nobody" on most systems; no file of a test belongs to it.
inline constexpr unsigned kCoTenant = 65534;

inline bool can_play_co_tenant() {
  return geteuid() == 0;
}

// Runs the action as the co-tenant in a child of its own; true when the
// child dropped to that account and the action returned true.
inline bool as_co_tenant(const std::function<bool()>& action) {
  const pid_t child = fork();
  if (child == 0) {
    const bool dropped = setgroups(0, nullptr) == 0 && setgid(kCoTenant) == 0 &&
                         setuid(kCoTenant) == 0 && geteuid() == kCoTenant;
    _exit(dropped && action() ? 0 : 1);
  }
  const posix::ChildEnd end = posix::wait_child(child, std::chrono::milliseconds{60'000});
  return end.exited && end.status == 0;
}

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
