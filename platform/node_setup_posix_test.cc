// What --check is told of the system, seen from an account that is not
// root: a child of the test drops to an account and a group of its own.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/node_setup.h"
#include "testing/child_runs.h"
#include "testing/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Bare numbers are enough for setuid and chown; no account of that number need exist on the host.
constexpr uid_t kOtherAccount = 4242;
constexpr gid_t kOtherGroup = 4242;

// Runs `ask` as the other account and gives what it wrote.
template <typename Ask>
std::string as_other_account(Ask ask) {
  int ends[2];
  if (pipe(ends) != 0) {
    throw std::runtime_error("no pipe");
  }
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    // The order matters: after setuid the child is no longer root and could not change its groups.
    // Dropping the supplementary groups keeps root's own from making a directory's group count as
    // ours.
    if (setgroups(0, nullptr) != 0 || setgid(kOtherGroup) != 0 || setuid(kOtherAccount) != 0) {
      _exit(2);
    }
    const std::string answer = ask();
    // _exit keeps the child from running the test program's exit handlers and flushing its copied
    // output. Code 2 means the change of account failed, 3 that the answer was not written whole.
    _exit(write(ends[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()) ? 0
                                                                                              : 3);
  }
  // While the parent holds a write end, the read loop below would never see the end of the data.
  close(ends[1]);
  std::string answer;
  char buffer[512];
  // Reading comes before waitpid, so a child with an answer larger than the pipe can still finish.
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return answer;
}

// The port line of transfer_setup, the other lines left out.
std::string port_line() {
  // /bin/sh and port 1 are fixed; the search goes by the start of the text because the number of
  // lines before it depends on what the host has installed.
  for (const SetupLine& line : transfer_setup("/bin/sh", "1")) {
    if (line.text.starts_with("DSZPORT1")) {
      return line.text;
    }
  }
  return "";
}

TEST(NodeSetup, APortThisAccountMayNotOpenIsSaidSo) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can start a child as another account";
  }
  TerminalPair port;
  const std::string device = ttyname(port.slave());
  // Only the owner may open the device now, and account 4242 is not the owner.
  ASSERT_EQ(chmod(device.c_str(), 0600), 0);
  // Set before the fork, so the child inherits it.
  const ScopedVariable named("DSZPORT1", device.c_str());
  EXPECT_EQ(as_other_account(port_line),
            "DSZPORT1 names " + device +
                ", which this account may not open (Permission denied): set it to the node's "
                "line (/dev/tty on a telnet node).");
}

TEST(NodeSetup, WhoElseMayWriteADirectory) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can start a child as another account";
  }
  // The answer is asked for as account 4242 in group 4242 alone. The rows vary one thing at a
  // time: 0775 is harmless with the group 4242 but not with group 0, and 0755 is harmless unless a
  // third account owns the directory.
  const struct {
    uid_t owner;
    gid_t group;
    fs::perms mode;
    bool writable_by_others;
  } cases[] = {
      {kOtherAccount, kOtherGroup, static_cast<fs::perms>(0755), false},
      {kOtherAccount, kOtherGroup, static_cast<fs::perms>(0775), false},  // its own group
      {kOtherAccount, kOtherGroup, static_cast<fs::perms>(0757), true},
      {kOtherAccount, kOtherGroup, static_cast<fs::perms>(01777), true},
      {kOtherAccount, 0, static_cast<fs::perms>(0775), true},  // a group it is not in
      {kOtherAccount, 0, static_cast<fs::perms>(0755), false},
      {0, kOtherGroup, static_cast<fs::perms>(0775), false},    // root writes it anyway
      {4343, kOtherGroup, static_cast<fs::perms>(0755), true},  // a third account's
      {4343, kOtherGroup, static_cast<fs::perms>(0555), false},
  };
  for (const auto& c : cases) {
    // The mode is printed in decimal: 0775 shows as 509.
    SCOPED_TRACE(std::to_string(c.owner) + ":" + std::to_string(c.group) + " " +
                 std::to_string(static_cast<int>(c.mode)));
    TestDirectory directory;
    const std::string name = directory.name("node");
    fs::create_directory(name);
    // The other account must be able to pass through the parent directory; otherwise stat fails
    // and each answer is "no".
    fs::permissions(directory.path(), static_cast<fs::perms>(0755));
    ASSERT_EQ(chown(name.c_str(), c.owner, c.group), 0);
    // Set explicitly because the umask trims the mode a new directory gets.
    fs::permissions(name, c.mode);
    EXPECT_EQ(
        as_other_account([&] { return std::string(writable_by_others(name) ? "yes" : "no"); }),
        c.writable_by_others ? "yes" : "no");
  }
}

}  // namespace
}  // namespace platform
