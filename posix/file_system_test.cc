/*
 * Checks the path and tree services on real files, and the handle calls once more with
 * kWorkingDirectory and whole paths in place of a handle and a bare name. The fixture makes a
 * five-byte file, a directory, a link to the file and a link to nothing; tests add what else they
 * need. Many cases check both the returned error and the state left behind, since a refused call
 * must also leave both names as they were. NormalPath needs no files and so stands outside the
 * fixture.
 */
#include "posix/files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "posix/directory_handles.h"
#include "testing/test_support.h"

namespace posix {
namespace {

using platform::read_whole_file;
using platform::TestDirectory;
using platform::write_whole_file;

namespace fs = std::filesystem;

// `dangling` points to `missing`, a name the tests rely on not being there: they expect ENOENT for
// it, and one checks that it was not made through the link.
class FileSystem : public ::testing::Test {
 protected:
  FileSystem() {
    fs::create_directory(directory_.path() / "dir");
    write_whole_file(directory_.path() / "file", "12345");
    fs::create_symlink(directory_.path() / "file", directory_.path() / "link");
    fs::create_symlink(directory_.path() / "missing", directory_.path() / "dangling");
  }
  std::string name(const std::string& relative) const { return directory_.name(relative); }
  TestDirectory directory_;
};

TEST_F(FileSystem, TellsWhatANameStandsForAndItsSize) {
  struct Case {
    std::string name;
    FileKind kind;
    long long size;
  };
  // `link` has the kind and size of its target because both calls follow links. The size is -1
  // wherever there is no regular file, so a directory gives -1 although it exists. `file/below`
  // fails because `file` is no directory, which counts as missing too.
  const Case cases[] = {
      {"file", FileKind::kRegular, 5},      {"link", FileKind::kRegular, 5},
      {"dir", FileKind::kDirectory, -1},    {"missing", FileKind::kMissing, -1},
      {"dangling", FileKind::kMissing, -1}, {"file/below", FileKind::kMissing, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_kind(name(c.name)), c.kind) << c.name;
    EXPECT_EQ(file_size(name(c.name)).value, c.size) << c.name;
  }
  // A character device exists but is neither a regular file nor a directory.
  EXPECT_EQ(file_kind("/dev/null"), FileKind::kOther);
}

TEST_F(FileSystem, ALinkNeverReplacesAFileARenameDoes) {
  write_whole_file(directory_.path() / "taken", "old");
  // The names below are whole paths, so no directory handle is needed.
  const StreamHandle here = kWorkingDirectory;
  EXPECT_EQ(link_at(here, name("file"), here, name("taken")), EEXIST);
  EXPECT_EQ(read_whole_file(directory_.path() / "taken"), "old");
  EXPECT_EQ(link_at(here, name("file"), here, name("second")), 0);
  EXPECT_EQ(read_whole_file(directory_.path() / "second"), "12345");
  EXPECT_EQ(link_at(here, name("missing"), here, name("third")), ENOENT);

  // The same taken name that refused the link above is replaced by the rename, and the old content
  // is gone.
  EXPECT_EQ(rename_at(here, name("second"), here, name("taken")), 0);
  EXPECT_EQ(read_whole_file(directory_.path() / "taken"), "12345");
  EXPECT_FALSE(fs::exists(directory_.path() / "second"));
  EXPECT_EQ(rename_at(here, name("missing"), here, name("fourth")), ENOENT);
}

// Two dsz's that drew one staging number: the second must not take over
// the first's directory, which a plain rename does while it is still empty.
TEST_F(FileSystem, ARenameToANewNameNeverReplacesWhatHoldsIt) {
  const StreamHandle here = kWorkingDirectory;
  fs::create_directory(directory_.path() / "held");
  fs::create_directory(directory_.path() / "starting");
  write_whole_file(directory_.path() / "starting/mark", "");
  write_whole_file(directory_.path() / "taken", "old");
  struct Case {
    const char* from;
    const char* to;
    int result;
  };
  // Each of the first four names is taken and must give EEXIST. The last target is free, so the
  // error there is the missing source's own.
  const Case cases[] = {
      {"starting", "held", EEXIST},  // an empty directory of the name
      {"dir", "held", EEXIST},      {"file", "taken", EEXIST},
      {"file", "link", EEXIST},  // a link of the name, not what it points to
      {"missing", "fresh", ENOENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rename_at_new_name(here, name(c.from), here, name(c.to)), c.result)
        << c.from << " -> " << c.to;
  }
  // The refused calls must have left both sides alone: `held` is still empty, `starting` keeps its
  // mark and `link` is still a link.
  EXPECT_TRUE(fs::is_empty(directory_.path() / "held"));
  EXPECT_TRUE(fs::exists(directory_.path() / "starting/mark"));
  EXPECT_EQ(read_whole_file(directory_.path() / "taken"), "old");
  EXPECT_TRUE(fs::is_symlink(directory_.path() / "link"));

  // With a free name the directory moves whole, the file in it included.
  EXPECT_EQ(rename_at_new_name(here, name("starting"), here, name("new")), 0);
  EXPECT_TRUE(fs::exists(directory_.path() / "new/mark"));
  EXPECT_FALSE(fs::exists(directory_.path() / "starting"));
}

// make_fresh_directory adds a random number to the prefix and draws again while mkdir says EEXIST,
// so five calls must give five paths even if a number comes up twice.
TEST_F(FileSystem, FreshDirectoriesAreNewEachTime) {
  std::set<std::string> made;
  for (int i = 0; i < 5; ++i) {
    const FreshDirectory fresh = make_fresh_directory(name("dir/.work-"));
    ASSERT_EQ(fresh.system_error, 0);
    EXPECT_EQ(fs::path(fresh.value).parent_path(), directory_.path() / "dir");
    // rfind with position 0 can match at the start alone, so this tests for the prefix.
    EXPECT_EQ(fs::path(fresh.value).filename().string().rfind(".work-", 0), 0u) << fresh.value;
    EXPECT_TRUE(fs::is_directory(fresh.value));
    EXPECT_TRUE(fs::is_empty(fresh.value));
    made.insert(fresh.value);
  }
  EXPECT_EQ(made.size(), 5u);
  // An error other than EEXIST ends the attempts at once: no other number would help where the
  // parent is missing. The path then stays empty.
  const FreshDirectory none = make_fresh_directory(name("missing/.work-"));
  EXPECT_EQ(none.value, "");
  EXPECT_EQ(none.system_error, ENOENT);
}

// files_in_tree sorts paths by component, not as plain strings, and lists regular files alone, so
// `empty` and `a/deep` do not appear by themselves. `linked` does, because the check for a regular
// file follows the link.
TEST_F(FileSystem, WalksATreeInOrderOfComponentsAndRemovesIt) {
  fs::create_directories(directory_.path() / "dir/a/deep");
  fs::create_directory(directory_.path() / "dir/empty");
  for (const char* file : {"dir/a-b", "dir/a/deep/x", "dir/a/y", "dir/B", "dir/z"}) {
    write_whole_file(directory_.path() / file, file);
  }
  fs::create_symlink(directory_.path() / "file", directory_.path() / "dir/linked");
  // "a/..." before "a-b": a directory's files follow its name, though "/"
  // sorts after "-".
  const std::vector<std::string> expected = {"B", "a/deep/x", "a/y", "a-b", "linked", "z"};
  const Result<std::vector<std::string>> walked = files_in_tree(name("dir"));
  EXPECT_EQ(walked.value, expected);
  EXPECT_EQ(walked.system_error, 0);
  // A root that cannot be walked gives no names and the system's reason, so it cannot be taken for
  // an empty tree.
  for (const auto& [path, error] : {std::pair{"missing", ENOENT}, std::pair{"file", ENOTDIR}}) {
    const Result<std::vector<std::string>> none = files_in_tree(name(path));
    EXPECT_TRUE(none.value.empty()) << path;
    EXPECT_EQ(none.system_error, error) << path;
  }

  // empty_directory works through a handle and leaves the directory itself in place, so `dir` is
  // still there to be looked at.
  const Result<StreamHandle> dir = open_directory(name("dir"));
  EXPECT_EQ(empty_directory(dir.value), 0);
  close_stream(dir.value);
  EXPECT_TRUE(fs::is_empty(directory_.path() / "dir"));
  // The link went, not what it pointed to.
  EXPECT_EQ(read_whole_file(directory_.path() / "file"), "12345");
}

TEST_F(FileSystem, APlainFileHasNoModeBitsBeyond0644) {
  // The mode set depends on the umask, so it is fixed for the test: 0644 less 022 is still 0644.
  // It is put back after the loop because it belongs to the whole process.
  const mode_t mask = umask(022);
  // The first two modes carry setuid and setgid, and 0666 lets others write; none of that may be
  // left.
  for (const fs::perms mode : {static_cast<fs::perms>(04755), static_cast<fs::perms>(02777),
                               static_cast<fs::perms>(0666), static_cast<fs::perms>(0)}) {
    fs::permissions(name("file"), mode);
    EXPECT_EQ(make_plain_file_at(kWorkingDirectory, name("file")), 0);
    EXPECT_EQ(fs::status(name("file")).permissions(), static_cast<fs::perms>(0644));
  }
  umask(mask);
  // The file is opened without O_CREAT, so a missing name is an error and is not made.
  EXPECT_EQ(make_plain_file_at(kWorkingDirectory, name("missing")), ENOENT);
}

// A lock is had by one holder at a time, and goes with its handle.
TEST_F(FileSystem, ADirectoryLockIsHeldUntilItsHandleCloses) {
  const Result<StreamHandle> held = open_directory(name("dir"));
  ASSERT_EQ(held.system_error, 0);
  EXPECT_EQ(try_lock(held.value), 0);
  // A second open of the directory stands in for another process, since the lock goes with the
  // open.
  const Result<StreamHandle> taken = open_directory(name("dir"));
  EXPECT_EQ(try_lock(taken.value), EWOULDBLOCK);
  // Closing the only handle of the first open gives up its lock, so the next try succeeds.
  close_stream(held.value);
  EXPECT_EQ(try_lock(taken.value), 0);
  close_stream(taken.value);
  // A failed open gives kInheritStream beside its error; `file` fails with ENOTDIR because
  // O_DIRECTORY is asked for.
  for (const auto& [path, error] : {std::pair{"missing", ENOENT}, std::pair{"file", ENOTDIR}}) {
    const Result<StreamHandle> none = open_directory(name(path));
    EXPECT_EQ(none.value, kInheritStream) << path;
    EXPECT_EQ(none.system_error, error) << path;
  }
}

// A lock file is made private when asked, never opened through a link, and
// its lock is had by one open at a time.
TEST_F(FileSystem, ALockFileIsOwnAndNeverALink) {
  EXPECT_EQ(open_lock_file(name("LOCK"), false).system_error, ENOENT);
  EXPECT_FALSE(fs::exists(directory_.path() / "LOCK"));
  // With no umask in the way, the 0600 found below can only come from the mode open_lock_file asks
  // for.
  const mode_t mask = umask(0);
  const Result<StreamHandle> made = open_lock_file(name("LOCK"), true);
  umask(mask);
  ASSERT_EQ(made.system_error, 0);
  EXPECT_EQ(fs::status(directory_.path() / "LOCK").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(try_lock(made.value), 0);
  // Opening the file again without `create` works while it is locked; it is the lock that is
  // refused, not the open.
  const Result<StreamHandle> again = open_lock_file(name("LOCK"), false);
  ASSERT_EQ(again.system_error, 0);
  EXPECT_EQ(try_lock(again.value), EWOULDBLOCK);
  close_stream(again.value);
  close_stream(made.value);
  // Asked to create, an open that followed `dangling` would make `missing`; the check after the
  // loop shows that it did not.
  for (const char* link : {"link", "dangling"}) {
    const Result<StreamHandle> none = open_lock_file(name(link), true);
    EXPECT_EQ(none.value, kInheritStream) << link;
    EXPECT_EQ(none.system_error, ELOOP) << link;
  }
  EXPECT_FALSE(fs::exists(directory_.path() / "missing"));
}

TEST_F(FileSystem, ListsADirectoryAndMakesOne) {
  // Made in the reverse of the order expected, so that the list shows the sorting; "." comes
  // before the letters in byte order.
  fs::create_directory(directory_.path() / ".work-2");
  fs::create_directory(directory_.path() / ".work-1");
  const Result<StreamHandle> here = open_directory(directory_.path());
  EXPECT_EQ(entry_names(here.value).value,
            (std::vector<std::string>{".work-1", ".work-2", "dangling", "dir", "file", "link"}));
  // The second make of a name is refused, while `.work-3` is free and is made relative to the
  // handle.
  EXPECT_EQ(make_directory_at(here.value, ".work-1", 0700), EEXIST);
  EXPECT_EQ(make_directory_at(here.value, ".work-3", 0700), 0);
  EXPECT_TRUE(fs::is_directory(directory_.path() / ".work-3"));
  close_stream(here.value);
}

TEST(NormalPath, TakesOutDotsDoubledSlashesAndClimbs) {
  struct Case {
    std::string path;
    std::string normal;
  };
  // A ".." takes off the name before it, but in "../../a" there is none to take off, so both stay.
  // Above the root there is nothing, so "/../a" gives "/a". When no name is left the result is "."
  // or "/", and "" stays empty.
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
}  // namespace posix
