/*
 * Checks find_program against real files in a temporary tree. The fixture builds three
 * directories: "first" holds entries that must be passed over, "second" the programs to be found,
 * and "work" one that must stay unfound. The tests then vary the PATH value and the form of the
 * name.
 */
#include "posix/program_search.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/test_support.h"

namespace posix {
namespace {

using platform::TestDirectory;
using platform::write_whole_file;

namespace fs = std::filesystem;

void make_program(const fs::path& path, bool executable = true) {
  write_whole_file(path, "#!/bin/sh\n");
  fs::permissions(
      path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

class FindProgram : public ::testing::Test {
 protected:
  FindProgram() {
    for (const char* name : {"first", "second", "work"}) {
      fs::create_directory(root.path() / name);
    }
    // "plain" without execute permission and the directory "tool" share their names with programs
    // in "second", so a search that stopped at the first matching name would give the wrong
    // answer.
    make_program(root.path() / "first" / "plain", false);
    fs::create_directory(root.path() / "first" / "tool");
    make_program(root.path() / "second" / "DSZ");
    make_program(root.path() / "second" / "plain");
    make_program(root.path() / "second" / "tool");
    make_program(root.path() / "work" / "local");
  }
  std::string in(const char* directory, const char* name) const {
    return root.name(std::string(directory) + "/" + name);
  }
  TestDirectory root;
};

TEST_F(FindProgram, SearchesThePathInOrderWithoutRegardToCase) {
  // The slash after "second" checks that none is doubled: the expected paths have a single one
  // there.
  const std::string path = root.name("first") + ":" + root.name("second") + "/";
  EXPECT_EQ(find_program("dsz", path), in("second", "DSZ"));
  EXPECT_EQ(find_program("Dsz", path), in("second", "DSZ"));
  // Neither a file without execute permission nor a directory is a program.
  EXPECT_EQ(find_program("plain", path), in("second", "plain"));
  EXPECT_EQ(find_program("tool", path), in("second", "tool"));
  EXPECT_EQ(find_program("missing", path), std::nullopt);
  EXPECT_EQ(find_program("dsz", ""), std::nullopt);
}

TEST_F(FindProgram, NeverLooksInTheCurrentDirectory) {
  // An empty PATH entry stands for the current directory on POSIX.
  fs::path before = fs::current_path();
  fs::current_path(root.path() / "work");
  // This value has three empty entries, one in front and two at the end, so the loop's first and
  // last rounds are both covered.
  std::optional<std::string> found = find_program("local", ":" + root.name("second") + "::");
  // The working directory belongs to the whole process, so it is put back before the result is
  // judged.
  fs::current_path(before);
  EXPECT_EQ(found, std::nullopt);
}

TEST_F(FindProgram, TakesANameWithASlashAsAPath) {
  EXPECT_EQ(find_program(in("SECOND", "dsz"), ""), in("second", "DSZ"));
  // PATH offers an executable "plain" in "second", yet a name with a slash must not fall back to
  // it.
  EXPECT_EQ(find_program(in("first", "plain"), root.name("second")), std::nullopt);
  EXPECT_EQ(find_program(in("first", "tool"), ""), std::nullopt);
}

}  // namespace
}  // namespace posix
