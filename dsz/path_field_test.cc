#include "dsz/path_field.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testing/test_support.h"

namespace dsz {
namespace {

namespace fs = std::filesystem;

TEST(PathField, WhatTheReadersTakeWhole) {
  struct Case {
    std::string path;
    bool fits;
  };
  const Case cases[] = {
      {"UPLOAD/a.zip", true},
      {std::string(49, 'a'), true},
      {std::string(50, 'a'), false},  // no blank left within the field
      {"", false},
      {"a b", false},
      {"a\rb", false},
      {"a\x1A", false},
      {"a\tb", false},
      {"a\x7F", false},
      {"C:\\UPLOAD\\A.ZIP", false},  // the host would turn it into "/"
      {"UPLOAD/\xC3\xA9t\xC3\xA9.zip", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fits_path_field(c.path), c.fits) << c.path;
  }
}

class PathForms : public ::testing::Test {
 protected:
  PathForms() {
    fs::create_directories(deep());
    fs::create_directories(root() / "host");
  }
  fs::path root() const { return directory_.path(); }
  fs::path host() const { return root() / "host"; }
  // A directory whose absolute path does not fit the field.
  fs::path deep() const { return root() / std::string(40, 'd') / "up"; }

  platform::TestDirectory directory_;
};

TEST_F(PathForms, AsGivenWhenItFitsElseTheShortestThatDoes) {
  // Relative and fitting: kept as given, even where another form is shorter.
  EXPECT_EQ(path_field_form("UPLOAD/../UPLOAD/a.zip", host()), "UPLOAD/../UPLOAD/a.zip");
  // Given absolute and too long: written relative to the current directory.
  const fs::path long_absolute = deep() / "a.zip";
  ASSERT_GT(long_absolute.string().size(), 49u);
  EXPECT_EQ(path_field_form(long_absolute, deep().parent_path()), "up/a.zip");
  EXPECT_EQ(path_field_form(long_absolute, deep()), "a.zip");
  // Given relative and too long, and far down: the absolute form fits.
  fs::path far_down = root();
  for (char level = 'a'; level <= 'q'; ++level) {
    far_down /= std::string(1, level);
  }
  fs::create_directories(far_down);
  std::string climb;
  for (char level = 'a'; level <= 'q'; ++level) {
    climb += "../";
  }
  const std::string absolute = (host() / "a.zip").string();
  ASSERT_LE(absolute.size(), 49u);
  EXPECT_EQ(path_field_form(climb + "host/a.zip", far_down), absolute);
  // Given relative and too long, and near: both other forms fit, the shorter wins.
  std::string roundabout;
  for (int step = 0; step < 25; ++step) {
    roundabout += "./";
  }
  EXPECT_EQ(path_field_form(roundabout + "a.zip", host()), "a.zip");
  // A blank in the name: no form fits.
  EXPECT_EQ(path_field_form("UPLOAD/a b.zip", host()), std::nullopt);
}

TEST_F(PathForms, RoomForANameIsWhatTheShortestDirectoryFormLeaves) {
  EXPECT_EQ(room_for_name("UPLOAD/", host()), 49u - 7u);
  EXPECT_EQ(room_for_name("UPLOAD", host()), 49u - 7u);
  EXPECT_EQ(room_for_name("", host()), 49u);
  EXPECT_EQ(room_for_name(deep(), deep()), 49u);
  EXPECT_EQ(room_for_name(deep(), deep().parent_path()), 49u - 3u);
  EXPECT_EQ(room_for_name("with blank/", host()), 0u);
}

TEST(FittingName, KeepsWhatItCanOfTheSentName) {
  struct Case {
    std::string name;
    std::size_t room;
    int attempt;
    std::string made;
  };
  const Case cases[] = {
      {"a.zip", 42, 0, "a.zip"},
      {"a.zip", 42, 1, "a-1.zip"},
      {"with blank.zip", 42, 0, "with_blank.zip"},
      {"archive.tar.gz", 42, 3, "archive.tar-3.gz"},
      {"README", 42, 2, "README-2"},
      {".profile", 42, 1, ".profile-1"},
      {std::string(60, 'n') + ".txt", 42, 0, std::string(38, 'n') + ".txt"},
      {"abcdefgh.longextension", 8, 0, "abcdefgh"},
      {"abcdefgh.zip", 4, 0, "abcd"},  // the extension alone would fill the room
      {"abcdefgh.zip", 8, 12, "a-12.zip"},
  };
  for (const Case& c : cases) {
    const std::string made = fitting_name(c.name, c.room, c.attempt);
    EXPECT_EQ(made, c.made) << c.name << " " << c.attempt;
    EXPECT_LE(made.size(), c.room) << c.name;
  }
}

TEST(ShownPath, AlwaysReadableAndKeepsTheEnd) {
  EXPECT_EQ(shown_path("FILES/a b.zip"), "FILES/a_b.zip");
  EXPECT_EQ(shown_path(""), "_");
  EXPECT_EQ(shown_path(std::string(49, 'x')), std::string(49, 'x'));
  const std::string long_path = "/srv/" + std::string(60, 'x') + "/name.zip";
  const std::string shown = shown_path(long_path);
  EXPECT_TRUE(fits_path_field(shown)) << shown;
  EXPECT_EQ(shown.substr(0, 3), "...");
  EXPECT_EQ(shown.substr(shown.size() - 9), "/name.zip");
}

}  // namespace
}  // namespace dsz
