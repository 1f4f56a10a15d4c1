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
  EXPECT_EQ(last_component("UPLOAD/"), "");
}

TEST(NormalPath, TakesOutDotsDoubledSlashesAndClimbs) {
  struct Case {
    std::string path;
    std::string normal;
  };
  const Case cases[] = {
      {"/srv/bbs/a.zip", "/srv/bbs/a.zip"},
      {"/srv//bbs/./a.zip", "/srv/bbs/a.zip"},
      {"UPLOAD/../UPLOAD/a.zip", "UPLOAD/a.zip"},
      {"./a.zip", "a.zip"},
      {"a/b/..", "a/"},
      {"a/.", "a/"},
      {"a/b/", "a/b/"},
      {"a/..", "."},
      {"../../a", "../../a"},
      {"../", ".."},
      {"/../a", "/a"},
      {"/", "/"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normal_path(c.path), c.normal) << c.path;
  }
}

}  // namespace
}  // namespace dsz
