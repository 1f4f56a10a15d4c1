#include "dos/file_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.h"

namespace dos {
using platform::TestDirectory;
using platform::write_whole_file;
namespace {

class FileNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(directory_.path() / "Srv" / "BBS");
    std::filesystem::create_directories(directory_.path() / "Srv" / "Empty");
    write_whole_file(directory_.path() / "Srv" / "BBS" / "QUENTR01.CTL", "");
    write_whole_file(directory_.path() / "Srv" / "BBS" / "Z\xC4.LOG", "");
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_.path());
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  TestDirectory directory_;
  std::filesystem::path saved_;
};

TEST_F(FileNamesTest, ResolvesEachComponentAsStored) {
  struct Case {
    std::string name;
    std::string existing;
    std::string for_create;
  } cases[] = {
      {"Srv/BBS/QUENTR01.CTL", "Srv/BBS/QUENTR01.CTL", "Srv/BBS/QUENTR01.CTL"},
      {"SRV/bbs/quentr01.ctl", "Srv/BBS/QUENTR01.CTL", "Srv/BBS/QUENTR01.CTL"},
      {"./srv//Bbs/Quentr01.Ctl", "./Srv//BBS/QUENTR01.CTL", "./Srv//BBS/QUENTR01.CTL"},
      {"SRV/./empty/../bbs/quentr01.ctl", "Srv/./Empty/../BBS/QUENTR01.CTL",
       "Srv/./Empty/../BBS/QUENTR01.CTL"},
      {"srv/bbs/", "Srv/BBS/", "Srv/BBS/"},
      {"srv", "Srv", "Srv"},
      // A missing last component: kept as written in the stored directories.
      {"srv/bbs/New.Txt", "srv/bbs/New.Txt", "Srv/BBS/New.Txt"},
      // A missing directory: the name as it was given.
      {"srv/none/x.txt", "srv/none/x.txt", "srv/none/x.txt"},
      // Only a to z fold.
      {"srv/bbs/z\xC4.log", "Srv/BBS/Z\xC4.LOG", "Srv/BBS/Z\xC4.LOG"},
      {"srv/bbs/z\xE4.log", "srv/bbs/z\xE4.log", "Srv/BBS/z\xE4.log"},
      // "\" is an ordinary byte.
      {"srv\\bbs", "srv\\bbs", "srv\\bbs"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_existing_name(c.name), c.existing);
    EXPECT_EQ(resolve_name_for_create(c.name), c.for_create);
  }
}

TEST_F(FileNamesTest, ResolvesAbsoluteNames) {
  std::string root = directory_.path().string();
  EXPECT_EQ(resolve_existing_name(root + "/SRV/BBS/quentr01.ctl"), root + "/Srv/BBS/QUENTR01.CTL");
  EXPECT_EQ(resolve_name_for_create(root + "/srv/empty/DSZWORK.LOG"),
            root + "/Srv/Empty/DSZWORK.LOG");
  EXPECT_EQ(resolve_existing_name("/"), "/");
}

TEST_F(FileNamesTest, SeveralCaseBlindMatchesGiveTheFirstInByteOrder) {
  // Made in an order unlike byte order; the directory hands them back in
  // an order of its own.
  for (const char* entry : {"log.txt", "Log.txt", "LOG.TXT", "lOg.txt"}) {
    write_whole_file(directory_.path() / "Srv" / "Empty" / entry, "");
  }
  std::filesystem::create_directories(directory_.path() / "Srv" / "empty");
  EXPECT_EQ(resolve_existing_name("srv/EMPTY/LOG.txt"), "Srv/Empty/LOG.TXT");
  EXPECT_EQ(resolve_name_for_create("SRV/eMPTY/log.TXT"), "Srv/Empty/LOG.TXT");
  // As written wins over the first match.
  EXPECT_EQ(resolve_existing_name("Srv/empty"), "Srv/empty");
  EXPECT_EQ(resolve_existing_name("Srv/Empty/Log.txt"), "Srv/Empty/Log.txt");
}

// A directory is read once for the names not found as written, and read
// again when its modification time changed since, or lay too close to that
// reading to tell a later change apart.
TEST_F(FileNamesTest, ReadsADirectoryAgainOnlyWhenItMayHaveChanged) {
  using namespace std::chrono_literals;
  const std::filesystem::path empty = directory_.path() / "Srv" / "Empty";
  write_whole_file(empty / "log.txt", "");
  const auto long_ago = std::filesystem::last_write_time(empty) - 60s;
  std::filesystem::last_write_time(empty, long_ago);
  EXPECT_EQ(resolve_existing_name("Srv/Empty/LOG.Txt"), "Srv/Empty/log.txt");

  // A name that appears is found, and comes first when it is first.
  write_whole_file(empty / "Log.txt", "");
  EXPECT_EQ(resolve_existing_name("Srv/Empty/LOG.Txt"), "Srv/Empty/Log.txt");
  std::filesystem::remove(empty / "Log.txt");
  EXPECT_EQ(resolve_existing_name("Srv/Empty/LOG.Txt"), "Srv/Empty/log.txt");
  std::filesystem::remove(empty / "log.txt");
  EXPECT_EQ(resolve_existing_name("Srv/Empty/LOG.Txt"), "Srv/Empty/LOG.Txt");

  // A name slipped in behind the directory's old modification time is found.
  write_whole_file(empty / "notes.txt", "");
  std::filesystem::last_write_time(empty, long_ago);
  EXPECT_EQ(resolve_existing_name("Srv/Empty/NOTES.Txt"), "Srv/Empty/notes.txt");
  write_whole_file(empty / "Notes.txt", "");
  std::filesystem::last_write_time(empty, long_ago);
  EXPECT_EQ(resolve_existing_name("Srv/Empty/NOTES.Txt"), "Srv/Empty/Notes.txt");

  // Changed just before it was read, the same time proves nothing.
  const std::filesystem::path bbs = directory_.path() / "Srv" / "BBS";
  const auto just_now = std::filesystem::last_write_time(bbs);
  EXPECT_EQ(resolve_existing_name("Srv/BBS/a.log"), "Srv/BBS/a.log");
  write_whole_file(bbs / "a.Log", "");
  std::filesystem::last_write_time(bbs, just_now);
  EXPECT_EQ(resolve_existing_name("Srv/BBS/a.log"), "Srv/BBS/a.Log");
}

// An index read well after the directory's last change is trusted while
// the directory's times stay as they were; setting its modification time
// back after a change does not make the change unseen.
TEST_F(FileNamesTest, TrustsNoIndexOfADirectoryChangedBehindItsTime) {
  const std::filesystem::path empty = directory_.path() / "Srv" / "Empty";
  write_whole_file(empty / "log.txt", "");
  struct stat before;
  ASSERT_EQ(::stat(empty.c_str(), &before), 0);
  // Only the clock can make a change old: wait (bounded) until the last one
  // lies beyond any file system's timestamp granularity.
  const time_t last_change = std::max(before.st_mtim.tv_sec, before.st_ctim.tv_sec);
  for (int wait = 0; wait < 100 && std::time(nullptr) <= last_change + 3; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GT(std::time(nullptr), last_change + 3);
  EXPECT_EQ(resolve_existing_name("Srv/Empty/LOG.Txt"), "Srv/Empty/log.txt");
  EXPECT_EQ(resolve_existing_name("Srv/Empty/LOG.Txt"), "Srv/Empty/log.txt");

  write_whole_file(empty / "Log.txt", "");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, empty.c_str(), times, 0), 0);
  EXPECT_EQ(resolve_existing_name("Srv/Empty/LOG.Txt"), "Srv/Empty/Log.txt");
}

// A name of few letters in a big directory is looked for in each of its
// spellings instead of reading the directory: the same first match.
TEST_F(FileNamesTest, FindsTheFirstSpellingOfAShortName) {
  const std::filesystem::path big = directory_.path() / "Srv" / "Big";
  std::filesystem::create_directories(big / "Sub");
  for (int number = 0; number < 300; ++number) {
    write_whole_file(big / ("F" + std::to_string(number) + ".ZIP"), "");
  }
  for (const char* entry : {"a_b.c", "a_B.C", "A_b.c", "Sub/x1.y"}) {
    write_whole_file(big / entry, "");
  }
  const struct {
    std::string name;
    std::string existing;
  } cases[] = {
      {"srv/big/A_B.c", "Srv/Big/A_b.c"}, {"srv/big/a_b.C", "Srv/Big/A_b.c"},
      {"srv/big/a_B.C", "Srv/Big/a_B.C"}, {"srv/big/SUB/X1.Y", "Srv/Big/Sub/x1.y"},
      {"srv/big/x_y.z", "srv/big/x_y.z"}, {"srv/big/f7.zip", "Srv/Big/F7.ZIP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_existing_name(c.name), c.existing);
  }
  // What the looks found before is not taken for what is there now.
  write_whole_file(big / "X_y.Z", "");
  EXPECT_EQ(resolve_existing_name("srv/big/x_y.z"), "Srv/Big/X_y.Z");
  write_whole_file(big / "X_Y.z", "");
  EXPECT_EQ(resolve_existing_name("srv/big/x_y.z"), "Srv/Big/X_Y.z");
  std::filesystem::remove(big / "X_Y.z");
  std::filesystem::remove(big / "A_b.c");
  EXPECT_EQ(resolve_existing_name("srv/big/x_y.z"), "Srv/Big/X_y.Z");
  EXPECT_EQ(resolve_existing_name("srv/big/A_B.c"), "Srv/Big/a_B.C");
}

// "." names another directory after a change of directory, however alike
// the two are.
TEST_F(FileNamesTest, TellsTheCurrentDirectoriesApart) {
  using namespace std::chrono_literals;
  const std::filesystem::path first = directory_.path() / "Srv" / "BBS";
  const std::filesystem::path second = directory_.path() / "Srv" / "Empty";
  write_whole_file(first / "x.txt", "");
  write_whole_file(second / "x.Txt", "");
  const auto long_ago = std::filesystem::last_write_time(first) - 60s;
  std::filesystem::last_write_time(first, long_ago);
  std::filesystem::last_write_time(second, long_ago);
  std::filesystem::current_path(first);
  EXPECT_EQ(resolve_existing_name("X.TXT"), "x.txt");
  std::filesystem::current_path(second);
  EXPECT_EQ(resolve_existing_name("X.TXT"), "x.Txt");
}

TEST_F(FileNamesTest, ListsADirectoryInByteOrder) {
  for (const char* entry : {"b", "B", "a", "_"}) {
    write_whole_file(directory_.path() / "Srv" / "Empty" / entry, "");
  }
  EXPECT_EQ(directory_entries("Srv/Empty"), (std::vector<std::string>{"B", "_", "a", "b"}));
  EXPECT_EQ(directory_entries("Srv"), (std::vector<std::string>{"BBS", "Empty"}));
  EXPECT_EQ(directory_entries("missing"), std::vector<std::string>{});
  EXPECT_EQ(directory_entries("Srv/BBS/QUENTR01.CTL"), std::vector<std::string>{});
}

// Each spelling is looked for once, in byte order, up to the first found.
TEST(FirstSpelling, LooksForEachSpellingOnceInByteOrder) {
  const struct {
    std::string name;
    std::vector<std::string> present;
    std::optional<std::string> first;
    std::size_t looks;
  } cases[] = {
      {"a_B.c", {}, std::nullopt, 8},
      {"a_B.c", {"a_b.c", "A_b.C"}, "A_b.C", 3},
      {"a_B.c", {"a_b.c"}, "a_b.c", 8},
      {"x\xC4", {"X\xC4", "x\xC4"}, "X\xC4", 1},
      {"x\xC4", {"x\xE4"}, std::nullopt, 2},
      {"12-3", {}, std::nullopt, 1},
      {"", {""}, "", 1},
      {"ABCDEFGHIJKLMNOPQRSTU", {"ABCDEFGHIJKLMNOPQRSTU"}, "ABCDEFGHIJKLMNOPQRSTU", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> looked;
    const std::optional<std::string> first = first_spelling(c.name, [&](const std::string& s) {
      looked.push_back(s);
      return std::find(c.present.begin(), c.present.end(), s) != c.present.end();
    });
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(looked.size(), c.looks);
    EXPECT_TRUE(std::is_sorted(looked.begin(), looked.end()));
    EXPECT_EQ(std::adjacent_find(looked.begin(), looked.end()), looked.end());
    for (const std::string& spelling : looked) {
      EXPECT_TRUE(names_equal_ignoring_case(spelling, c.name)) << spelling;
    }
  }
}

TEST(NamesEqualIgnoringCase, FoldsOnlyAToZ) {
  EXPECT_EQ(name_folded("Fossil.CAP@[`{\xC4"), "fossil.cap@[`{\xC4");
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"Fossil.cap", "FOSSIL.CAP", true},
      {"dszwork.log", "DSZWORK.LOG", true},
      {"a", "ab", false},
      {"@[`{", "@[`{", true},
      {"@", "`", false},
      {"[", "{", false},
      {"\xC4", "\xE4", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(names_equal_ignoring_case(c.a, c.b), c.equal);
    // The folded names key maps of names: equal exactly when the names are.
    EXPECT_EQ(name_folded(c.a) == name_folded(c.b), c.equal);
  }
}

}  // namespace
}  // namespace dos
