/*
 * Checks joining and splitting at the edges: a directory with or without its slash, empty parts
 * and absolute names.
 */
#include "dsz/path_names.h"

#include <gtest/gtest.h>

namespace dsz {
namespace {

TEST(JoinedPath, PutsOneSlashBetweenAndLetsAnAbsoluteNameStand) {
  struct Case {
    std::string directory;
    std::string name;
    std::string joined;
  };
  // An empty name yields the directory with its slash, a form that room_for_name measures and the
  // rescue message prints.
  const Case cases[] = {
      {"/srv/bbs", "a.zip", "/srv/bbs/a.zip"},
      {"/srv/bbs/", "UPLOAD/a.zip", "/srv/bbs/UPLOAD/a.zip"},
      {"/srv/bbs", "", "/srv/bbs/"},  // a directory, named as one
      {"", "a.zip", "a.zip"},
      {"UPLOAD", "/srv/a.zip", "/srv/a.zip"},
      {"/", "a.zip", "/a.zip"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joined_path(c.directory, c.name), c.joined) << c.directory << " + " << c.name;
  }
}

TEST(LastComponent, IsWhatFollowsTheLastSlash) {
  EXPECT_EQ(last_component("/srv/bbs/a.zip"), "a.zip");
  EXPECT_EQ(last_component("a.zip"), "a.zip");
  // A path ending in a slash has an empty last component.
  EXPECT_EQ(last_component("UPLOAD/"), "");
}

}  // namespace
}  // namespace dsz
