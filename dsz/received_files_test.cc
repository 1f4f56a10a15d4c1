#include "dsz/received_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "dsz/path_names.h"
#include "dsz/work_log.h"
#include "testing/co_tenant.h"
#include "testing/test_support.h"

namespace dsz {
namespace {

namespace fs = std::filesystem;
using platform::read_whole_file;
using platform::write_whole_file;

class ReceivedFiles : public ::testing::Test {
 protected:
  ReceivedFiles() {
    fs::create_directories(host() / "UPLOAD");
    const StagingMade made = make_staging_directory(upload());
    EXPECT_TRUE(made.staging) << made.error;
    staging_ = made.staging.value_or(Staging{}).path;
    lock_ = made.staging.value_or(Staging{}).lock;
  }
  ~ReceivedFiles() override { posix::close_stream(lock_); }
  fs::path host() const { return directory_.path() / "host"; }
  ReceiveDirectory upload() const { return {"UPLOAD/", host()}; }

  // A staging directory as a dsz stopped outright leaves it.
  fs::path stranded_directory(const std::string& name) const {
    fs::path path = host() / "UPLOAD" / name;
    fs::create_directory(path);
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  // A file as lrzsz leaves it in the staging directory.
  fs::path arrived(const std::string& name, const std::string& bytes) {
    write_whole_file(staging_ / name, bytes);
    return staging_ / name;
  }

  platform::TestDirectory directory_;
  fs::path staging_;
  posix::StreamHandle lock_ = posix::kInheritStream;
};

TEST_F(ReceivedFiles, StagingLiesInsideTheReceiveDirectoryAndIsFresh) {
  EXPECT_EQ(fs::canonical(staging_).parent_path(), fs::canonical(host() / "UPLOAD"));
  const StagingMade other = make_staging_directory(upload());
  ASSERT_TRUE(other.staging);
  EXPECT_NE(other.staging->path, staging_);
  EXPECT_EQ(other.error, "");
  remove_staging_directory(*other.staging);
  const StagingMade missing = make_staging_directory({"MISSING", host()});
  EXPECT_FALSE(missing.staging);
  EXPECT_FALSE(missing.error.empty());
}

TEST_F(ReceivedFiles, AFileMovesInUnderItsName) {
  const Placement placement = place_received_file(arrived("a.zip", "new"), upload());
  EXPECT_TRUE(placement.placed);
  EXPECT_EQ(placement.field, "UPLOAD/a.zip");
  EXPECT_EQ(placement.error, "");
  EXPECT_EQ(placement.notice, "");
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/a.zip"), "new");
  EXPECT_FALSE(fs::exists(staging_ / "a.zip"));
}

TEST_F(ReceivedFiles, ATakenNameIsNeverWrittenOver) {
  write_whole_file(host() / "UPLOAD/a.zip", "old");
  write_whole_file(host() / "UPLOAD/a-1.zip", "older");
  const Placement placement = place_received_file(arrived("a.zip", "new"), upload());
  EXPECT_EQ(placement.field, "UPLOAD/a-2.zip");
  EXPECT_EQ(placement.notice, "received \"a.zip\" as UPLOAD/a-2.zip: the name was taken");
  EXPECT_EQ(placement.error, "");
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/a.zip"), "old");
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/a-1.zip"), "older");
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/a-2.zip"), "new");
}

// The file moves in by a rename that refuses a taken name; a file system
// without that rename (ENOTSUP) gets a link, and one without links either
// (FAT on an older system, EPERM) a rename after a check. A name that
// another takes just before the move is not written over but given way to,
// whichever way the file moves.
TEST_F(ReceivedFiles, AFileMovesInAnyWayTheFileSystemHasAndNeverOverAnother) {
  struct Case {
    const char* title;
    bool refusing_rename;
    bool links;
    bool taken_meanwhile;
  };
  const Case cases[] = {
      {"a rename that refuses a taken name", true, true, false},
      {"a rename that refuses a taken name, the name taken before it", true, true, true},
      {"links", false, true, false},
      {"links, the name taken before the link", false, true, true},
      {"neither", false, false, false},
      {"neither, the name taken before the rename", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(host() / "UPLOAD/a.zip");
    fs::remove_all(host() / "UPLOAD/a-1.zip");
    bool taken = false;
    const auto another_takes = [&](const std::string& to) {
      if (c.taken_meanwhile && !taken) {
        taken = true;
        write_whole_file(host() / "UPLOAD" / to, "another's");
      }
    };
    posix::FileMoves moves;
    moves.rename_new = [&](posix::StreamHandle from_directory, const std::string& from,
                           posix::StreamHandle to_directory, const std::string& to) {
      another_takes(to);
      return c.refusing_rename
                 ? posix::rename_without_replacing(from_directory, from, to_directory, to)
                 : ENOTSUP;
    };
    moves.link = [&](posix::StreamHandle from_directory, const std::string& from,
                     posix::StreamHandle to_directory, const std::string& to) {
      another_takes(to);
      return c.links ? posix::link_at(from_directory, from, to_directory, to) : EPERM;
    };
    const Placement placement = place_received_file(arrived("a.zip", "new"), upload(), {}, moves);
    EXPECT_TRUE(placement.placed);
    const std::string field = c.taken_meanwhile ? "UPLOAD/a-1.zip" : "UPLOAD/a.zip";
    EXPECT_EQ(placement.field, field);
    EXPECT_EQ(placement.notice,
              c.taken_meanwhile ? "received \"a.zip\" as UPLOAD/a-1.zip: the name was taken" : "");
    EXPECT_EQ(placement.error, "");
    EXPECT_EQ(read_whole_file(host() / field), "new");
    EXPECT_FALSE(fs::exists(staging_ / "a.zip"));
    if (c.taken_meanwhile) {
      EXPECT_EQ(read_whole_file(host() / "UPLOAD/a.zip"), "another's");
    }
  }
}

// A rename that fails leaves the file where it arrived and says why.
TEST_F(ReceivedFiles, WithoutLinksAFailedRenameSaysWhy) {
  posix::FileMoves failing;
  failing.rename_new = [](posix::StreamHandle, const std::string&, posix::StreamHandle,
                          const std::string&) { return ENOTSUP; };
  failing.link = [](posix::StreamHandle, const std::string&, posix::StreamHandle,
                    const std::string&) { return EPERM; };
  failing.rename = [](posix::StreamHandle, const std::string&, posix::StreamHandle,
                      const std::string&) { return EROFS; };
  const Placement placement = place_received_file(arrived("a.zip", "new"), upload(), {}, failing);
  EXPECT_FALSE(placement.placed);
  EXPECT_EQ(placement.error, "cannot move \"a.zip\" into " + (host() / "UPLOAD/").string() + ": " +
                                 std::strerror(EROFS));
  EXPECT_EQ(read_whole_file(staging_ / "a.zip"), "new");
  EXPECT_FALSE(fs::exists(host() / "UPLOAD/a.zip"));
}

// A whole file is placed and counted, a partial one removed; either is
// shown as the work log names it, under its safe name when it has no place.
TEST_F(ReceivedFiles, SettlingPlacesAWholeFileAndRemovesAPartialOne) {
  write_whole_file(host() / "UPLOAD/taken.zip", "old");
  struct Case {
    const char* sent;
    bool whole;
    bool received;
    std::optional<long long> bytes;
    const char* shown;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"a.zip", true, true, 5, "UPLOAD/a.zip", {}},
      {"taken.zip",
       true,
       true,
       5,
       "UPLOAD/taken-1.zip",
       {"received \"taken.zip\" as UPLOAD/taken-1.zip: the name was taken"}},
      {"bad name.zip",
       false,
       false,
       std::nullopt,
       "UPLOAD/bad_name.zip",
       {"bad name.zip arrived in part and was removed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    arrived(c.sent, "bytes");
    std::vector<std::string> said;
    Settling settling(upload(), {}, [&](const std::string& m) { said.push_back(m); });
    const SettledFile file = settling.settle(lock_, c.sent, c.whole);
    EXPECT_EQ(file.received, c.received);
    EXPECT_EQ(file.bytes, c.bytes);
    EXPECT_EQ(file.shown, c.shown);
    EXPECT_EQ(said, c.said);
    EXPECT_FALSE(fs::exists(staging_ / c.sent));
  }
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/taken.zip"), "old");
  EXPECT_FALSE(fs::exists(host() / "UPLOAD/bad_name.zip"));
}

TEST_F(ReceivedFiles, NamesTheWorkLogCannotCarryAreChanged) {
  struct Case {
    std::string sent;
    std::string field;
    std::string reason;
  };
  // The work log carries a path with blanks between quotes; the host's
  // command lines would still split such a name.
  const std::string acted_on = "its name holds bytes a command line would act on";
  const Case cases[] = {
      {"with blank.zip", "UPLOAD/with_blank.zip", acted_on},
      {"back\\slash.zip", "UPLOAD/back_slash.zip", "its name does not fit the work log"},
      {"with blank.zip", "UPLOAD/with_blank-1.zip", acted_on},  // the changed name is taken
  };
  for (const Case& c : cases) {
    const Placement placement = place_received_file(arrived(c.sent, c.sent), upload());
    EXPECT_TRUE(placement.placed) << c.sent;
    EXPECT_EQ(placement.field, c.field) << c.sent;
    EXPECT_EQ(read_whole_file(host() / c.field), c.sent);
    EXPECT_NE(placement.notice.find(c.reason), std::string::npos) << placement.notice;
  }
}

// The file system's longest name arrives under itself, its path as long as
// it comes; a clash puts the suffix inside that length, where a name one
// byte longer could not be made.
TEST_F(ReceivedFiles, TheLongestNameIsKeptAndItsSuffixStaysWithinIt) {
  const std::string longest = std::string(kLongestName - 4, 'n') + ".zip";
  const std::string apart = std::string(kLongestName - 6, 'n') + "-1.zip";
  const std::string deep_name = std::string(200, 'd') + "/" + std::string(200, 'e');
  fs::create_directories(host() / deep_name);
  const ReceiveDirectory deep{deep_name + "/", host()};
  const Staging made = *make_staging_directory(deep).staging;
  const std::pair<std::string, std::string> cases[] = {
      {"UPLOAD/", "UPLOAD/" + longest},
      {"UPLOAD/", "UPLOAD/" + apart},  // the name is taken by now
      {deep.as_given, deep.as_given + longest},
  };
  for (const auto& [directory, field] : cases) {
    const fs::path staged = (directory == deep.as_given ? fs::path(made.path) : staging_) / longest;
    write_whole_file(staged, field);
    const Placement placement =
        place_received_file(staged, directory == deep.as_given ? deep : upload());
    EXPECT_TRUE(placement.placed) << placement.error;
    EXPECT_EQ(placement.field, field);
    EXPECT_EQ(read_whole_file(host() / field), field);
  }
  remove_staging_directory(made);
}

// A receive directory that the work log cannot carry: the file is kept
// there under its own name, and has no path for the work log.
TEST_F(ReceivedFiles, ADirectoryTheWorkLogCannotCarryKeepsTheFileUnreported) {
  const std::string unfit = "up\\load/";  // the host would turn "\\" into "/"
  fs::create_directories(host() / unfit);
  const Staging made = *make_staging_directory({unfit, host()}).staging;
  const fs::path staging = made.path;
  write_whole_file(staging / "a.zip", "new");
  const Placement placement = place_received_file(staging / "a.zip", {unfit, host()});
  remove_staging_directory(made);
  EXPECT_TRUE(placement.placed);
  EXPECT_EQ(placement.field, std::nullopt);
  EXPECT_EQ(placement.path, unfit + "a.zip");
  EXPECT_EQ(read_whole_file(host() / unfit / "a.zip"), "new");
  EXPECT_NE(placement.notice.find("a path the work log cannot carry"), std::string::npos);
}

// A renamed file gets the room the receive directory leaves in the path
// field: the file system's longest name, "-1" within it. A directory the
// field cannot hold leaves none: the file keeps its own name and goes
// unreported.
TEST_F(ReceivedFiles, ARenamedNameTakesTheRoomTheDirectoryLeaves) {
  struct Case {
    std::string directory;
    std::string sent;
    std::string placed;
    bool reported;
  };
  const std::string longest = "with blank" + std::string(kLongestName - 14, 'n') + ".zip";
  const std::string longest_fit = "with_blank" + std::string(kLongestName - 14, 'n') + ".zip";
  const std::string longest_apart = "with_blank" + std::string(kLongestName - 16, 'n') + "-1.zip";
  const Case cases[] = {
      {"fits", "with blank.zip", "with_blank.zip", true},
      {"fits", "with blank.zip", "with_blank-1.zip", true},  // that name taken
      {"fits", longest, longest_fit, true},
      {"fits", longest, longest_apart, true},  // taken: "-1" within the longest name
      {"un\\fit", "with blank.zip", "with_blank.zip", false},
      {"un\\fit", "with blank.zip", "with_blank-1.zip", false},  // taken: the name is not cut
  };
  for (const Case& c : cases) {
    fs::create_directories(host() / c.directory);
    const StagingMade made = make_staging_directory({c.directory, host()});
    ASSERT_TRUE(made.staging) << made.error;
    write_whole_file(fs::path(made.staging->path) / c.sent, c.sent);
    const Placement placement =
        place_received_file(made.staging->path + "/" + c.sent, {c.directory, host()});
    remove_staging_directory(*made.staging);
    const std::string path = c.directory + "/" + c.placed;
    EXPECT_TRUE(placement.placed) << path;
    EXPECT_EQ(placement.path, path);
    EXPECT_EQ(placement.field, c.reported ? std::optional(path) : std::nullopt) << path;
    EXPECT_EQ(read_whole_file(host() / path), c.sent);
  }
}

// A staging directory whose dsz was killed outright holds no lock: its
// files go into the folder, under safe names, never over one there. One in
// use (this fixture's) is left alone.
TEST_F(ReceivedFiles, FilesOfAStagingDirectoryNoOneHoldsAreMovedIntoTheFolder) {
  const fs::path stranded = stranded_directory(".dsz-receiving-17");
  fs::create_directories(stranded / "sub");
  write_whole_file(stranded / "whole.zip", "whole");
  write_whole_file(stranded / "sub/cut\x1b.zip", "cu");
  fs::create_directories(host() / "UPLOAD/dsz-stranded");
  write_whole_file(host() / "UPLOAD/dsz-stranded/whole.zip", "older");
  write_whole_file(staging_ / "arriving.zip", "in use");
  stranded_directory(".dsz-receiving-18");  // empty: only removed

  EXPECT_EQ(rescue_stranded_files(upload()),
            std::vector<std::string>{
                "2 file(s) left by a dsz that was stopped outright moved to "
                "UPLOAD/dsz-stranded/, not reported as received: cut_.zip whole-1.zip"});
  EXPECT_FALSE(fs::exists(stranded));
  EXPECT_FALSE(fs::exists(host() / "UPLOAD/.dsz-receiving-18"));
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/dsz-stranded/whole.zip"), "older");
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/dsz-stranded/whole-1.zip"), "whole");
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/dsz-stranded/cut_.zip"), "cu");
  EXPECT_EQ(read_whole_file(staging_ / "arriving.zip"), "in use");
  EXPECT_EQ(rescue_stranded_files(upload()), std::vector<std::string>{});
}

// A stranded file with the file system's longest name, whose name is taken
// in the folder: the suffix goes inside that length.
TEST_F(ReceivedFiles, AStrandedLongestNameKeepsItsSuffixWithinIt) {
  const std::string longest = std::string(kLongestName - 4, 'n') + ".zip";
  const std::string apart = std::string(kLongestName - 6, 'n') + "-1.zip";
  write_whole_file(stranded_directory(".dsz-receiving-17") / longest, "stranded");
  fs::create_directories(host() / "UPLOAD/dsz-stranded");
  write_whole_file(host() / "UPLOAD/dsz-stranded" / longest, "older");
  EXPECT_EQ(rescue_stranded_files(upload()),
            std::vector<std::string>{"1 file(s) left by a dsz that was stopped outright moved to "
                                     "UPLOAD/dsz-stranded/, not reported as received: " +
                                     apart});
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/dsz-stranded" / longest), "older");
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/dsz-stranded" / apart), "stranded");
}

// The pass's own files, in any case of letters, and a taken name in another
// case, give way as a clash does.
TEST_F(ReceivedFiles, ThePassOwnFilesAndNamesTakenInAnotherCaseGiveWay) {
  write_whole_file(host() / "UPLOAD/GAME.ZIP", "old");
  const std::pair<std::string, std::string> cases[] = {{"fossil.cap", "UPLOAD/fossil-1.cap"},
                                                       {"Work.Log", "UPLOAD/Work-1.Log"},
                                                       {"dsz-stranded", "UPLOAD/dsz-stranded-1"},
                                                       // dsz-stranded-1 is taken by now.
                                                       {"DSZ-Stranded", "UPLOAD/DSZ-Stranded-2"},
                                                       {"quentr01.ctl", "UPLOAD/quentr01-1.ctl"},
                                                       {"game.zip", "UPLOAD/game-1.zip"}};
  for (const auto& [sent, field] : cases) {
    const Placement placement = place_received_file(arrived(sent, sent), upload(), {"WORK.LOG"});
    EXPECT_EQ(placement.field, field);
    EXPECT_EQ(read_whole_file(host() / field), sent);
  }
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/GAME.ZIP"), "old");
}

// In an upload directory of many files a short name is looked for in each
// of its spellings: a name taken in another case still gives way.
TEST_F(ReceivedFiles, NamesTakenInAnotherCaseGiveWayInABigUploadDirectory) {
  for (int number = 0; number < 400; ++number) {
    write_whole_file(host() / "UPLOAD" / ("OLD" + std::to_string(number) + ".ZIP"), "");
  }
  write_whole_file(host() / "UPLOAD/aB.c", "old");
  write_whole_file(host() / "UPLOAD/X1.Y", "old");
  const std::pair<std::string, std::string> cases[] = {
      {"ab.c", "UPLOAD/ab-1.c"}, {"x1.y", "UPLOAD/x1-1.y"}, {"zz.q", "UPLOAD/zz.q"}};
  for (const auto& [sent, field] : cases) {
    const Placement placement = place_received_file(arrived(sent, sent), upload());
    EXPECT_EQ(placement.field, field);
    EXPECT_EQ(read_whole_file(host() / field), sent);
  }
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/aB.c"), "old");
}

// The files of one receive are checked against the names the upload
// directory held, read once: a name taken in another case gives way, and
// so does one another program makes between two files, which is never
// written over; the names are then read again, and the name taken in
// another case by now gives way too.
TEST_F(ReceivedFiles, SettlingFilesOfOneReceiveGivesWayToNamesMadeMeanwhile) {
  write_whole_file(host() / "UPLOAD/GAME.ZIP", "old");
  std::vector<std::string> said;
  Settling settling(upload(), {}, [&](const std::string& m) { said.push_back(m); });
  const auto settle = [&](const std::string& sent) {
    arrived(sent, sent);
    return settling.settle(lock_, sent, true).shown;
  };
  // Enough files that looking for each spelling costs more than a reading.
  for (const std::string sent : {"n1.dat", "n2.dat", "n3.dat", "n4.dat"}) {
    EXPECT_EQ(settle(sent), "UPLOAD/" + sent);
  }
  EXPECT_EQ(settle("game.zip"), "UPLOAD/game-1.zip");
  write_whole_file(host() / "UPLOAD/late.zip", "another's");
  EXPECT_EQ(settle("late.zip"), "UPLOAD/late-1.zip");
  EXPECT_EQ(settle("Late.Zip"), "UPLOAD/Late-2.Zip");
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/GAME.ZIP"), "old");
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/late.zip"), "another's");
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/Late-2.Zip"), "Late.Zip");
  EXPECT_EQ(said.size(), 3U);
}

// What an announcement could name is asked of the staging directory one
// name at a time: regular files inside it only, as they are when asked.
TEST_F(ReceivedFiles, StagedNamesAreTheRegularFilesInside) {
  arrived("a", "");
  arrived("a\nb", "");
  fs::create_directory(staging_ / "sub");
  arrived("sub/c", "");
  StagedNames names(Staging{staging_.string(), lock_, "", ""});
  const std::pair<std::string, bool> cases[] = {
      {"a\nb", true}, {"a", true},         {"sub/c", true}, {"sub", false},      {"x", false},
      {".", false},   {"sub/../a", false}, {"", false},     {"../UPLOAD", false}};
  for (const auto& [name, staged] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(names.contains(name), staged);
  }
  // A directory missing for one announcement's names may be there for the
  // next one's.
  EXPECT_FALSE(names.contains("new/d\rBytes"));
  EXPECT_FALSE(names.contains("new/d"));
  fs::create_directory(staging_ / "new");
  arrived("new/d", "");
  EXPECT_FALSE(names.contains("other"));
  EXPECT_TRUE(names.contains("new/d"));
}

// Another account that may write the upload area plants what a rescue
// would find there. The rescue moves only the regular files of this
// account's own staging directories, reached without following a link;
// everything else is left alone and named once, and nothing outside the
// upload area changes.
class PlantedRescue : public ReceivedFiles {
 protected:
  PlantedRescue() {
    platform::share_with_co_tenant(host() / "UPLOAD");
    fs::create_directory(host() / "private");
    write_whole_file(host() / "private/secret.txt", "the account's own");
    fs::permissions(host() / "private/secret.txt", static_cast<fs::perms>(0600));
    write_whole_file(host() / "FOSSIL.CAP", "echo the host's own");
  }

  std::map<std::string, std::string> outside() const {
    return platform::tree_state(host(), {"UPLOAD"});
  }
};

TEST_F(PlantedRescue, PlantedDirectoriesAndLinksAreLeftAlone) {
  if (!platform::can_play_co_tenant()) {
    GTEST_SKIP() << "a co-tenant needs root";
  }
  const fs::path area = host() / "UPLOAD";
  ASSERT_TRUE(platform::as_co_tenant([&] {
    const fs::path planted = area / ".dsz-receiving-1";
    fs::create_directory(planted);
    fs::permissions(planted, fs::perms::owner_all);
    write_whole_file(planted / "FOSSIL.CAP", "echo forged >> ran.txt");
    write_whole_file(planted / "DSZWORK.LOG",
                     "Z   99999   2400 bps   240 cps   0 errors  0 1024 FORGED.ZIP -1\r\n");
    fs::create_symlink(host() / "private/secret.txt", planted / "secret.txt");
    fs::create_directory_symlink(host() / "private", area / ".dsz-receiving-2");
    write_whole_file(area / ".dsz-receiving-3", "a file, not a directory");
    return true;
  }));
  // This account's own staging directory, with what no dsz puts there.
  const fs::path own = stranded_directory(".dsz-receiving-4");
  write_whole_file(own / "whole.zip", "whole");
  fs::create_symlink(host() / "private/secret.txt", own / "to-secret");
  fs::create_directory_symlink(host(), own / "to-node");
  ASSERT_EQ(mkfifo((own / "fifo").c_str(), 0600), 0);
  write_whole_file(own / "theirs.zip", "another account's");
  ASSERT_EQ(chown((own / "theirs.zip").c_str(), platform::kCoTenant, platform::kCoTenant), 0);
  const auto before = outside();

  EXPECT_EQ(
      rescue_stranded_files(upload()),
      (std::vector<std::string>{
          "1 file(s) left by a dsz that was stopped outright moved to UPLOAD/dsz-stranded/, "
          "not reported as received: whole.zip",
          "left alone in UPLOAD/, as no dsz of this account made them: .dsz-receiving-1 "
          ".dsz-receiving-2 .dsz-receiving-3 .dsz-receiving-4/fifo "
          ".dsz-receiving-4/theirs.zip .dsz-receiving-4/to-node .dsz-receiving-4/to-secret"}));
  EXPECT_EQ(outside(), before);
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/dsz-stranded/whole.zip"), "whole");
  EXPECT_EQ(fs::status(area / "dsz-stranded").permissions(), fs::perms::owner_all);
  EXPECT_EQ(std::distance(fs::directory_iterator(area / "dsz-stranded"), {}), 1);
  EXPECT_EQ(read_whole_file(area / ".dsz-receiving-1/FOSSIL.CAP"), "echo forged >> ran.txt");
  EXPECT_TRUE(fs::is_symlink(area / ".dsz-receiving-2"));
  EXPECT_TRUE(fs::exists(own / "theirs.zip"));
}

// A folder that is a link, or another account's, is refused: the files
// stay where they are for a later rescue.
TEST_F(PlantedRescue, AFolderThatIsNotThisAccountsOwnIsRefused) {
  if (!platform::can_play_co_tenant()) {
    GTEST_SKIP() << "a co-tenant needs root";
  }
  const fs::path area = host() / "UPLOAD";
  const fs::path own = stranded_directory(".dsz-receiving-4");
  write_whole_file(own / "FOSSIL.CAP", "echo forged >> ran.txt");
  const auto before = outside();
  for (const bool as_link : {true, false}) {
    ASSERT_TRUE(platform::as_co_tenant([&] {
      fs::remove_all(area / "dsz-stranded");
      if (as_link) {
        fs::create_directory_symlink(host(), area / "dsz-stranded");
      } else {
        fs::create_directory(area / "dsz-stranded");
      }
      return true;
    }));
    EXPECT_EQ(rescue_stranded_files(upload()),
              std::vector<std::string>{"files left in UPLOAD/.dsz-receiving-4 by a dsz that was "
                                       "stopped outright stay there: UPLOAD/dsz-stranded/ is not a "
                                       "folder of this account's dsz (a link, or another's)"});
    EXPECT_EQ(outside(), before);
    EXPECT_EQ(read_whole_file(own / "FOSSIL.CAP"), "echo forged >> ran.txt");
  }
  // Once it is gone, the next rescue makes it.
  ASSERT_TRUE(platform::as_co_tenant([&] { return fs::remove_all(area / "dsz-stranded") > 0; }));
  EXPECT_EQ(rescue_stranded_files(upload()).size(), 1u);
  // Renamed as an upload of that name would be.
  EXPECT_EQ(read_whole_file(area / "dsz-stranded/FOSSIL-1.CAP"), "echo forged >> ran.txt");
}

// Between the listing and the moves the other account renames a staging
// directory away and puts a link to a private directory in its place: the
// files moved are still those of the directory listed.
TEST_F(PlantedRescue, ASwapForALinkWhileTheRescueRunsLeadsNowhere) {
  if (!platform::can_play_co_tenant()) {
    GTEST_SKIP() << "a co-tenant needs root";
  }
  const fs::path own = stranded_directory(".dsz-receiving-4");
  write_whole_file(own / "secret.txt", "stranded");
  const auto before = outside();
  int swaps = 0;
  const std::vector<std::string> messages =
      rescue_stranded_files(upload(), [&](const std::string&) {
        swaps += platform::as_co_tenant([&] {
          fs::rename(own, host() / "UPLOAD/moved-away");
          fs::create_directory_symlink(host() / "private", own);
          return true;
        });
      });
  EXPECT_EQ(swaps, 1);
  EXPECT_EQ(messages,
            std::vector<std::string>{"1 file(s) left by a dsz that was stopped outright moved to "
                                     "UPLOAD/dsz-stranded/, not reported as received: secret.txt"});
  EXPECT_EQ(outside(), before);
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/dsz-stranded/secret.txt"), "stranded");
  EXPECT_TRUE(fs::is_symlink(own));
}

// The other account renames a staging directory in use away and puts a
// link to a private directory in its place: lrzsz's files are still read,
// placed and removed where they lie, and the private directory is never
// reached.
TEST_F(PlantedRescue, AStagingDirectoryInUseSwappedForALinkLeadsNowhere) {
  if (!platform::can_play_co_tenant()) {
    GTEST_SKIP() << "a co-tenant needs root";
  }
  write_whole_file(host() / "private/leftover.txt", "the account's own too");
  const StagingMade made = make_staging_directory(upload());
  ASSERT_TRUE(made.staging) << made.error;
  const Staging& staging = *made.staging;
  const fs::path named = host() / "UPLOAD" / fs::canonical(staging.path).filename();
  write_whole_file(fs::path(staging.path) / "secret.txt", "arrived");
  write_whole_file(fs::path(staging.path) / "leftover.txt", "partial");
  const auto before = outside();
  ASSERT_TRUE(platform::as_co_tenant([&] {
    fs::rename(named, host() / "UPLOAD/moved-away");
    fs::create_directory_symlink(host() / "private", named);
    return true;
  }));
  EXPECT_EQ(staged_entries(staging.path), (std::vector<std::string>{"leftover.txt", "secret.txt"}));
  const Placement placement =
      place_received_file(joined_path(staging.path, "secret.txt"), upload());
  EXPECT_EQ(placement.field, "UPLOAD/secret.txt");
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/secret.txt"), "arrived");
  remove_staging_directory(staging);
  EXPECT_EQ(outside(), before);
  EXPECT_TRUE(fs::is_empty(host() / "UPLOAD/moved-away"));
}

}  // namespace
}  // namespace dsz
