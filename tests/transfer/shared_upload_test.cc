// An upload area shared with other local accounts: other nodes receiving
// into it, and anything else that may write there. What such an account
// plants never reaches the node, and two nodes never both keep one name.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "posix/directory_handles.h"
#include "testing/co_tenant.h"
#include "testing/test_support.h"
#include "tests/transfer/transfer_fixture.h"

namespace transfer_tests {
namespace {

using platform::read_whole_file;
using platform::write_whole_file;

class SharedUploadTest : public TransferTest {
 protected:
  SharedUploadTest() { platform::share_with_co_tenant(upload()); }
  fs::path upload() const { return host() / "UPLOAD"; }

  // The node's tree but what a pass writes: what nothing else may change.
  std::map<std::string, std::string> node_state() const {
    return platform::tree_state(host(), {"UPLOAD", "DSZWORK.LOG", "SYSTEM.LOG", "QUENTR01.LOG",
                                         "@QUENTRA.LST", "order.txt", "QUENTRAX.LCK"});
  }
};

// Another account plants a staging directory with a capture script and a
// forged work log, one with a link to the node's file, and makes the
// stranded folder a link to the node directory; this account's own
// stranded directory waits for a rescue. At the next upload nothing moves
// into the node, nothing planted runs and no forged line reaches a log.
TEST_F(SharedUploadTest, WhatAnotherAccountPlantsNeverReachesTheNode) {
  if (!platform::can_play_co_tenant()) {
    GTEST_SKIP() << "a co-tenant needs root";
  }
  write_control_file("QUENTR01.CTL", {"Get *.*"});
  fs::remove(host() / "FOSSIL.CAP");  // a node without a capture script of its own
  write_whole_file(host() / "FILES/victim.txt", "the host's own");
  fs::permissions(host() / "FILES/victim.txt", static_cast<fs::perms>(0600));
  const std::string forged =
      lines({"Z   99999   2400 bps   240 cps   0 errors  0 1024 /bbs/files/FORGED.ZIP -1"});
  ASSERT_TRUE(platform::as_co_tenant([&] {
    const fs::path planted = upload() / ".dsz-receiving-1";
    fs::create_directory(planted);
    fs::permissions(planted, fs::perms::owner_all);
    write_whole_file(planted / "FOSSIL.CAP", lines({"echo ran >> ran.txt"}));
    write_whole_file(planted / "DSZWORK.LOG", forged);
    const fs::path linked = upload() / ".dsz-receiving-2";
    fs::create_directory(linked);
    fs::create_symlink(host() / "FILES/victim.txt", linked / "victim.txt");
    fs::create_directory_symlink(host(), upload() / "dsz-stranded");
    return true;
  }));
  const fs::path own = upload() / ".dsz-receiving-3";
  fs::create_directory(own);
  fs::permissions(own, fs::perms::owner_all);
  write_whole_file(own / "Fossil.cap", lines({"echo ran too >> ran.txt"}));
  make_files(caller(), {{"next.bin", 100}});
  const auto before = node_state();

  EXPECT_EQ(run({"sz", "next.bin"}, program(kQuentrax, "QUENTR01.CTL")), 0) << host_errors();

  EXPECT_EQ(node_state(), before);
  EXPECT_FALSE(fs::exists(host() / "ran.txt"));
  EXPECT_EQ(host_file("QUENTR01.LOG"), lines({"Got UPLOAD/next.bin 100"}));
  EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")),
            std::vector<std::string>{"Z 100 UPLOAD/next.bin"});
  EXPECT_EQ(host_file("SYSTEM.LOG"), lines({"earlier entry"}) + host_file("DSZWORK.LOG"));
  EXPECT_NE(host_errors().find("dsz: files left in UPLOAD/.dsz-receiving-3 by a dsz that was "
                               "stopped outright stay there: UPLOAD/dsz-stranded/ is not a folder "
                               "of this account's dsz (a link, or another's)"),
            std::string::npos)
      << host_errors();
  EXPECT_NE(host_errors().find("dsz: left alone in UPLOAD/, as no dsz of this account made "
                               "them: .dsz-receiving-1 .dsz-receiving-2\n"),
            std::string::npos)
      << host_errors();
  EXPECT_EQ(read_whole_file(upload() / ".dsz-receiving-1/DSZWORK.LOG"), forged);
  EXPECT_TRUE(fs::exists(own / "Fossil.cap"));
}

// Another node, under another account, is placing a file when this one
// arrives as "game.zip": this dsz waits its turn, then finds the other's
// GAME.ZIP and keeps its own apart. A lock that is never let go holds the
// placing up for a bounded time only.
TEST_F(SharedUploadTest, TwoNodesNeverBothKeepANameInTwoCases) {
  if (!platform::can_play_co_tenant()) {
    GTEST_SKIP() << "a co-tenant needs root";
  }
  make_files(caller(), {{"game.zip", 100}});
  const std::string waiting = "dsz: another dsz is placing a file in UPLOAD/: waiting";
  for (const bool lets_go : {true, false}) {
    SCOPED_TRACE(lets_go ? "the other node places its file" : "the lock is never let go");
    fs::remove_all(upload());
    fs::create_directory(upload());
    platform::share_with_co_tenant(upload());
    fs::remove(host() / "DSZWORK.LOG");
    posix::StreamHandle held = posix::kInheritStream;
    platform::CoTenant other_node(
        [&] {
          held = posix::open_directory(upload().string()).value;
          return posix::try_lock(held) == 0;
        },
        [&] {
          if (lets_go) {
            write_whole_file(upload() / "GAME.ZIP", "the other node's");
          }
          posix::close_stream(held);
          return true;
        });
    ASSERT_TRUE(other_node.first_done());
    const int relay = start({.caller = {"sz", "game.zip"}, .host = dsz({"rz", "UPLOAD"})});
    // Until dsz says it waits; bounded, should it never say so.
    for (int wait = 0; wait < 600 && host_errors().find(waiting) == std::string::npos; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (lets_go) {
      EXPECT_TRUE(other_node.finish());
    }
    EXPECT_EQ(finish(relay), 0) << host_errors();
    EXPECT_TRUE(other_node.finish());
    EXPECT_NE(host_errors().find(waiting), std::string::npos) << host_errors();
    if (lets_go) {
      EXPECT_EQ(host_file("UPLOAD/GAME.ZIP"), "the other node's") << host_errors();
      EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")),
                std::vector<std::string>{"Z 100 UPLOAD/game-1.zip"})
          << host_errors();
      EXPECT_EQ(read_whole_file(upload() / "game-1.zip"), read_whole_file(caller() / "game.zip"));
      EXPECT_FALSE(fs::exists(upload() / "game.zip"));
    } else {
      EXPECT_NE(host_errors().find("dsz: UPLOAD/ stayed held for 10 seconds: placing without "
                                   "waiting further"),
                std::string::npos)
          << host_errors();
      EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")),
                std::vector<std::string>{"Z 100 UPLOAD/game.zip"});
    }
  }
}

// A receive directory the work log cannot carry (the host would read "\"
// as "/"): the file is kept there, and its line is marked failed under the
// path the field shows, so that the host credits no file under a path it
// does not have.
TEST_F(SharedUploadTest, AFileTheWorkLogCannotNameIsNeverCredited) {
  fs::create_directory(host() / "up\\load");
  make_files(caller(), {{"a.zip", 3}});
  EXPECT_EQ(run({"sz", "a.zip"}, dsz({"rz", "up\\load"})), 1) << host_errors();
  EXPECT_EQ(read_whole_file(host() / "up\\load/a.zip"), read_whole_file(caller() / "a.zip"));
  EXPECT_EQ(work_log_summary(host_file("DSZWORK.LOG")),
            std::vector<std::string>{"E 3 up_load/a.zip"});
  EXPECT_FALSE(fs::exists(host() / "up_load"));
}

}  // namespace
}  // namespace transfer_tests
