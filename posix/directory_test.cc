/*
 * Runs the path calls of posix/files.h on real files, directories and symbolic links made in a
 * temporary directory, and compares the errno values they return. The working directory belongs to
 * the whole process, so the test that moves it also has to put it back.
 */
#include "posix/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "testing/test_support.h"

namespace posix {
namespace {

using platform::TestDirectory;
using platform::write_whole_file;

namespace fs = std::filesystem;

TEST(ChangeDirectory, MovesTheCurrentDirectoryOrTellsWhyNot) {
  TestDirectory directory;
  fs::create_directory(directory.path() / "sub");
  write_whole_file(directory.path() / "file", "x");
  // Taken before the first move, and required to be non-empty, because the last step returns here.
  // The checks in between are EXPECT, so a failing one does not skip that return.
  const std::string before = current_directory().value;
  ASSERT_FALSE(before.empty());

  EXPECT_EQ(change_directory(directory.name("sub")), 0);
  // getcwd reports a path with its symbolic links resolved, hence the comparison with the
  // canonical form.
  EXPECT_EQ(current_directory().value, fs::canonical(directory.path() / "sub").string());
  EXPECT_EQ(change_directory(".."), 0);
  EXPECT_EQ(current_directory().value, fs::canonical(directory.path()).string());
  // Relative names are looked up in the directory reached so far. A refused change must leave the
  // process there, which the check after these two confirms.
  EXPECT_EQ(change_directory("missing"), ENOENT);
  EXPECT_EQ(change_directory("file"), ENOTDIR);
  EXPECT_EQ(current_directory().value, fs::canonical(directory.path()).string());
  EXPECT_EQ(change_directory(before), 0);
}

TEST(FileKinds, DirectoriesAndPrograms) {
  TestDirectory directory;
  fs::create_directory(directory.path() / "dir");
  write_whole_file(directory.path() / "program", "#!/bin/sh\n");
  fs::permissions(directory.path() / "program", fs::perms::owner_all);
  write_whole_file(directory.path() / "text", "x");
  fs::permissions(directory.path() / "text", fs::perms::owner_read | fs::perms::owner_write);
  // file_kind follows links, so this one counts as a directory. A directory also passes access
  // with X_OK, and only the regular-file test in is_executable_file turns it down.
  fs::create_symlink(directory.path() / "dir", directory.path() / "link");

  const struct {
    const char* name;
    bool directory;
    bool executable;
  } cases[] = {
      {"dir", true, false},   {"link", true, false},     {"program", false, true},
      {"text", false, false}, {"missing", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_kind(directory.name(c.name)) == FileKind::kDirectory, c.directory) << c.name;
    EXPECT_EQ(is_executable_file(directory.name(c.name)), c.executable) << c.name;
  }
}

TEST(RemoveFile, RemovesFilesAndLinksButNoDirectory) {
  TestDirectory directory;
  write_whole_file(directory.path() / "file", "x");
  fs::create_directory(directory.path() / "dir");
  fs::create_symlink(directory.path() / "dir", directory.path() / "link");

  EXPECT_EQ(remove_file(directory.name("file")), 0);
  EXPECT_FALSE(fs::exists(directory.path() / "file"));
  EXPECT_EQ(remove_file(directory.name("file")), ENOENT);
  EXPECT_EQ(remove_file(directory.name("dir")), EISDIR);
  EXPECT_TRUE(fs::is_directory(directory.path() / "dir"));
  // The link itself goes and its target stays, since remove_file looks at the entry with lstat.
  EXPECT_EQ(remove_file(directory.name("link")), 0);
  EXPECT_FALSE(fs::is_symlink(directory.path() / "link"));
  EXPECT_TRUE(fs::is_directory(directory.path() / "dir"));
  EXPECT_EQ(remove_file(directory.name("nodir/file")), ENOENT);
}

}  // namespace
}  // namespace posix
