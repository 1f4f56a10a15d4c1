#include "dsz/path_field.h"

#include <gtest/gtest.h>

#include <string>

#include "dsz/work_log.h"

namespace dsz {
namespace {

TEST(PathField, WhatTheReadersTakeWhole) {
  struct Case {
    std::string path;
    bool fits;
  };
  const Case cases[] = {
      {"UPLOAD/a.zip", true},
      {std::string(50, 'a'), true},  // its blank past column 100
      {"/" + std::string(kLongestPath - 1, 'a'), true},
      {"/" + std::string(kLongestPath, 'a'), false},  // longer than the system opens
      {"", false},
      {"a b", true},  // written between quotes
      {"up load/a.zip", true},
      {"a\"b", false},  // a quote would end them
      {"a\rb", false},
      {"a\x1A", false},
      {"a\tb", false},
      {"a\x7F", false},
      {"C:\\UPLOAD\\A.ZIP", false},  // the host would turn it into "/"
      {"UPLOAD/\xC3\xA9t\xC3\xA9.zip", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fits_path_field(c.path), c.fits) << c.path.size() << " " << c.path.substr(0, 40);
  }
}

// The name has the file system's longest name of room, less only what a
// directory long enough to leave less takes of the field.
TEST(RoomForName, IsTheLongestNameOrWhatTheDirectoryLeaves) {
  struct Case {
    std::string directory;
    std::size_t room;
  };
  const std::string leaves_longest(kLongestPath - kLongestName - 1, 'd');  // with "/"
  const Case cases[] = {
      {"UPLOAD/", kLongestName},
      {"UPLOAD", kLongestName},
      {"", kLongestName},
      {".", kLongestName},
      {"/srv/bbs/" + std::string(200, 'u') + "/", kLongestName},
      {leaves_longest, kLongestName},
      {leaves_longest + "d", kLongestName - 1},
      {std::string(kLongestPath - 2, 'd'), 1},
      {std::string(kLongestPath - 1, 'd'), 0},  // its "/" fills the field
      {std::string(kLongestPath, 'd'), 0},
      {"with blank/", kLongestName},
      {"with \"quote/", 0},
      {"C:\\UPLOAD\\", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(room_for_name(c.directory), c.room) << c.directory.size() << " " << c.directory;
  }
}

TEST(FittingName, KeepsWhatItCanOfTheSentName) {
  struct Case {
    std::string name;
    std::size_t room;
    int attempt;
    std::string made;
  };
  // The split is at the last dot, so "archive.tar.gz" gets its suffix before ".gz". With room for
  // 42 bytes, 60 n's are cut to 38 beside the 4 bytes of ".txt".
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
      // The file system's longest name, and the suffix inside it.
      {std::string(251, 'n') + ".zip", kLongestName, 0, std::string(251, 'n') + ".zip"},
      {std::string(249, 'n') + ".zip", kLongestName, 1, std::string(249, 'n') + "-1.zip"},
      {std::string(250, 'n') + ".zip", kLongestName, 1, std::string(249, 'n') + "-1.zip"},
      {std::string(251, 'n') + ".zip", kLongestName, 1, std::string(249, 'n') + "-1.zip"},
      {std::string(252, 'n') + ".zip", kLongestName, 0, std::string(251, 'n') + ".zip"},
  };
  for (const Case& c : cases) {
    const std::string made = fitting_name(c.name, c.room, c.attempt);
    EXPECT_EQ(made, c.made) << c.name << " " << c.attempt;
    // Checked apart from the text, so an expected name that is itself too long for its room fails
    // as well.
    EXPECT_LE(made.size(), c.room) << c.name;
  }
}

TEST(ShownPath, AlwaysReadableAndKeepsTheEnd) {
  EXPECT_EQ(shown_path("FILES/a.zip"), "FILES/a.zip");
  EXPECT_EQ(shown_path("FILES/a b.zip"), "FILES/a b.zip");
  EXPECT_EQ(shown_path("FILES/a\tb\\c\".zip"), "FILES/a_b_c_.zip");
  EXPECT_EQ(shown_path(""), "_");
  const std::string longest = "/srv/" + std::string(kLongestPath - 14, 'x') + "/name.zip";
  ASSERT_EQ(longest.size(), kLongestPath);
  EXPECT_EQ(shown_path(longest), longest);
  const std::string shown = shown_path("/srv/x" + longest.substr(5));
  EXPECT_TRUE(fits_path_field(shown)) << shown.size();
  EXPECT_EQ(shown.substr(0, 3), "...");
  EXPECT_EQ(shown.substr(shown.size() - 9), "/name.zip");
}

// The send report reads a sent path's last component only, cut at "\" as at
// "/": what the host listed reaches it as listed.
TEST(ShownSentPath, KeepsBlanksTabsAndBackslashes) {
  EXPECT_EQ(shown_sent_path("FILES/two words.zip"), "FILES/two words.zip");
  EXPECT_EQ(shown_sent_path("FILES/a\tb.zip"), "FILES/a\tb.zip");
  EXPECT_EQ(shown_sent_path("FILES/a\\b.zip"), "FILES/a\\b.zip");
  EXPECT_EQ(shown_sent_path("FILES/a\"b\rc.zip"), "FILES/a_b_c.zip");
}

TEST(FieldForm, APathWithBlanksStandsBetweenQuotes) {
  EXPECT_EQ(field_form("UPLOAD/a.zip"), "UPLOAD/a.zip");
  EXPECT_EQ(field_form("up load/a.zip"), "\"up load/a.zip\"");
  EXPECT_EQ(field_form("FILES/a\tb.zip"), "\"FILES/a\tb.zip\"");
}

}  // namespace
}  // namespace dsz
