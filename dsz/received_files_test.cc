#include "dsz/received_files.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    std::string error;
    const std::optional<Staging> staging = make_staging_directory(upload(), error);
    EXPECT_TRUE(staging) << error;
    staging_ = staging.value_or(Staging{}).path;
    lock_ = staging.value_or(Staging{}).lock;
  }
  ~ReceivedFiles() override { posix::close_stream(lock_); }
  fs::path host() const { return directory_.path() / "host"; }
  ReceiveDirectory upload() const { return {"UPLOAD/", host()}; }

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
  EXPECT_EQ(staging_.parent_path(), host() / "UPLOAD");
  std::string error;
  const std::optional<Staging> other = make_staging_directory(upload(), error);
  ASSERT_TRUE(other);
  EXPECT_NE(other->path, staging_);
  remove_staging_directory(*other);
  EXPECT_FALSE(make_staging_directory({"MISSING", host()}, error));
  EXPECT_FALSE(error.empty());
}

TEST_F(ReceivedFiles, AFileMovesInUnderItsName) {
  const Placement placement = place_received_file(arrived("a.zip", "new"), upload());
  EXPECT_TRUE(placement.placed);
  EXPECT_EQ(placement.field, "UPLOAD/a.zip");
  EXPECT_EQ(placement.message, "");
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/a.zip"), "new");
  EXPECT_FALSE(fs::exists(staging_ / "a.zip"));
}

TEST_F(ReceivedFiles, ATakenNameIsNeverWrittenOver) {
  write_whole_file(host() / "UPLOAD/a.zip", "old");
  write_whole_file(host() / "UPLOAD/a-1.zip", "older");
  const Placement placement = place_received_file(arrived("a.zip", "new"), upload());
  EXPECT_EQ(placement.field, "UPLOAD/a-2.zip");
  EXPECT_EQ(placement.message, "received \"a.zip\" as UPLOAD/a-2.zip: the name was taken");
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/a.zip"), "old");
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/a-1.zip"), "older");
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/a-2.zip"), "new");
}

TEST_F(ReceivedFiles, NamesTheWorkLogCannotCarryAreChanged) {
  struct Case {
    std::string sent;
    std::string field;
  };
  const Case cases[] = {
      {"with blank.zip", "UPLOAD/with_blank.zip"},
      {"back\\slash.zip", "UPLOAD/back_slash.zip"},
      {std::string(60, 'n') + ".zip", "UPLOAD/" + std::string(38, 'n') + ".zip"},
      {"with blank.zip", "UPLOAD/with_blank-1.zip"},  // the changed name is taken by now
  };
  for (const Case& c : cases) {
    const Placement placement = place_received_file(arrived(c.sent, c.sent), upload());
    EXPECT_TRUE(placement.placed) << c.sent;
    EXPECT_EQ(placement.field, c.field) << c.sent;
    EXPECT_EQ(read_whole_file(host() / c.field), c.sent);
    EXPECT_NE(placement.message.find("its name does not fit the work log"), std::string::npos)
        << placement.message;
  }
}

// A receive directory so deep that no name fits beside it: the file is kept
// there under its own name, and has no path for the work log.
TEST_F(ReceivedFiles, ADirectoryTooDeepForAnyNameKeepsTheFileUnreported) {
  const fs::path deep = fs::path(std::string(30, 'd')) / std::string(30, 'e');
  fs::create_directories(host() / deep);
  std::string error;
  const Staging made = *make_staging_directory({deep, host()}, error);
  const fs::path staging = made.path;
  write_whole_file(staging / "a.zip", "new");
  const Placement placement = place_received_file(staging / "a.zip", {deep, host()});
  remove_staging_directory(made);
  EXPECT_TRUE(placement.placed);
  EXPECT_EQ(placement.field, std::nullopt);
  EXPECT_EQ(placement.path, deep / "a.zip");
  EXPECT_EQ(read_whole_file(host() / deep / "a.zip"), "new");
  EXPECT_NE(placement.message.find("a path the work log cannot carry"), std::string::npos);
}

// A renamed file gets the room the receive directory leaves in the path
// field. Below the least room a name is worth cutting to, the file keeps its
// own name and goes unreported.
TEST_F(ReceivedFiles, ARenamedNameTakesTheRoomTheDirectoryLeaves) {
  struct Case {
    std::size_t directory_length;  // the field's 49 bytes less it and its "/" are the room
    std::string sent;
    std::string placed;
    bool reported;
  };
  const Case cases[] = {
      {39, "with blank.zip", "with_.zip", true},          // room 9
      {40, "with blank.zip", "with.zip", true},           // room 8: the least that is cut to
      {40, "with blank.zip", "wi-1.zip", true},           // that name taken: "-1" still fits
      {41, "with blank.zip", "with_blank.zip", false},    // room 7
      {41, "with blank.zip", "with_blank-1.zip", false},  // taken: the name is not cut either
  };
  for (const Case& c : cases) {
    const std::string directory(c.directory_length, 'd');
    fs::create_directories(host() / directory);
    std::string error;
    const std::optional<Staging> made = make_staging_directory({directory, host()}, error);
    ASSERT_TRUE(made) << error;
    write_whole_file(fs::path(made->path) / c.sent, c.sent);
    const Placement placement = place_received_file(made->path + "/" + c.sent, {directory, host()});
    remove_staging_directory(*made);
    const std::string path = directory + "/" + c.placed;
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
  const fs::path stranded = host() / "UPLOAD/.dsz-receiving-17";
  fs::create_directories(stranded / "sub");
  write_whole_file(stranded / "whole.zip", "whole");
  write_whole_file(stranded / "sub/cut\x1b.zip", "cu");
  fs::create_directories(host() / "UPLOAD/dsz-stranded");
  write_whole_file(host() / "UPLOAD/dsz-stranded/whole.zip", "older");
  write_whole_file(staging_ / "arriving.zip", "in use");
  fs::create_directory(host() / "UPLOAD/.dsz-receiving-18");  // empty: only removed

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

// The pass's own files, in any case of letters, and a taken name in another
// case, give way as a clash does.
TEST_F(ReceivedFiles, ThePassOwnFilesAndNamesTakenInAnotherCaseGiveWay) {
  write_whole_file(host() / "UPLOAD/GAME.ZIP", "old");
  const std::pair<std::string, std::string> cases[] = {{"fossil.cap", "UPLOAD/fossil-1.cap"},
                                                       {"Work.Log", "UPLOAD/Work-1.Log"},
                                                       {"quentr01.ctl", "UPLOAD/quentr01-1.ctl"},
                                                       {"game.zip", "UPLOAD/game-1.zip"}};
  for (const auto& [sent, field] : cases) {
    const Placement placement = place_received_file(arrived(sent, sent), upload(), {"WORK.LOG"});
    EXPECT_EQ(placement.field, field);
    EXPECT_EQ(read_whole_file(host() / field), sent);
  }
  EXPECT_EQ(read_whole_file(host() / "UPLOAD/GAME.ZIP"), "old");
}

}  // namespace
}  // namespace dsz
