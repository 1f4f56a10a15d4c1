/*
 * Checks the handle calls on real directories, above all that a symbolic link met as a name is
 * treated as itself. The fixture makes `dir`, held open in handle_, and beside it `private`, to
 * which the links in `dir` lead. The tests act mostly through handle_ and look at the outcome by
 * path, so a call that went through a link would show in `private`.
 */
#include "posix/directory_handles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "posix/files.h"
#include "testing/test_support.h"

namespace posix {
namespace {

namespace fs = std::filesystem;
using platform::read_whole_file;
using platform::write_whole_file;

class DirectoryHandles : public ::testing::Test {
 protected:
  DirectoryHandles() {
    fs::create_directory(path("dir"));
    write_whole_file(path("dir/file"), "12345");
    fs::create_directory(path("private"));
    write_whole_file(path("private/secret"), "secret");
    fs::permissions(path("private/secret"), static_cast<fs::perms>(0600));
    fs::create_directory_symlink(path("private"), path("dir/to-private"));
    fs::create_symlink(path("private/secret"), path("dir/to-secret"));
    handle_ = open_directory(path("dir")).value;
  }
  // The body runs before the members are destroyed, so the handle is closed ahead of directory_.
  ~DirectoryHandles() override { close_stream(handle_); }
  fs::path path(const std::string& relative) const { return directory_.path() / relative; }

  platform::TestDirectory directory_;
  StreamHandle handle_ = kInheritStream;
};

TEST_F(DirectoryHandles, TellWhatANameItselfIs) {
  // A failed open leaves kInheritStream; stopping here keeps the checks below from failing for
  // that reason.
  ASSERT_NE(handle_, kInheritStream);
  struct Case {
    std::string name;
    EntryKind kind;
  };
  const Case cases[] = {{"file", EntryKind::kRegular},
                        {"to-private", EntryKind::kLink},
                        {"to-secret", EntryKind::kLink},
                        {"missing", EntryKind::kMissing}};
  for (const Case& c : cases) {
    EXPECT_EQ(entry_facts(handle_, c.name).kind, c.kind) << c.name;
  }
  EXPECT_TRUE(entry_facts(handle_, "file").ours);
  EXPECT_EQ(handle_facts(handle_).kind, EntryKind::kDirectory);
  // One directory reached by handle and by name has the same inode number.
  EXPECT_EQ(handle_facts(handle_).inode, entry_facts(kWorkingDirectory, path("dir")).inode);
  EXPECT_EQ(entry_names(handle_).value,
            (std::vector<std::string>{"file", "to-private", "to-secret"}));
}

// What a link leads to is never opened, changed, moved or removed.
TEST_F(DirectoryHandles, NeverGoThroughALink) {
  EXPECT_NE(open_directory_at(handle_, "to-private").system_error, 0);
  EXPECT_EQ(open_directory_at(handle_, "file").system_error, ENOTDIR);
  EXPECT_EQ(make_plain_file_at(handle_, "to-secret"), ELOOP);
  EXPECT_EQ(make_plain_file_at(kWorkingDirectory, path("dir/to-secret")), ELOOP);
  // A call that followed the link would have set 0644 less the umask here.
  EXPECT_EQ(fs::status(path("private/secret")).permissions(), static_cast<fs::perms>(0600));
  // A link moves as itself.
  EXPECT_EQ(link_at(handle_, "to-secret", handle_, "second"), 0);
  EXPECT_EQ(entry_facts(handle_, "second").kind, EntryKind::kLink);
  EXPECT_EQ(link_at(handle_, "file", handle_, "second"), EEXIST);
  EXPECT_EQ(remove_at(handle_, "second"), 0);
  EXPECT_EQ(remove_at(handle_, "to-private"), 0);
  EXPECT_EQ(read_whole_file(path("private/secret")), "secret");
  fs::create_directory(path("dir/sub"));
  EXPECT_EQ(remove_at(handle_, "sub"), EISDIR);
  EXPECT_EQ(remove_directory_at(handle_, "sub"), 0);
  // Opening "." succeeds, so EINVAL comes from the check for a regular file.
  EXPECT_EQ(make_plain_file_at(handle_, "."), EINVAL);
}

// The handle keeps to the directory it opened when its name is swapped for
// a link elsewhere.
TEST_F(DirectoryHandles, KeepToTheDirectoryOpenedWhateverIsRenamed) {
  // From here the name `dir` leads to `private`, while handle_ still holds the directory now named
  // `moved`.
  fs::rename(path("dir"), path("moved"));
  fs::create_directory_symlink(path("private"), path("dir"));
  EXPECT_EQ(make_directory_at(handle_, "made", 0700), 0);
  EXPECT_EQ(rename_at(handle_, "file", handle_, "renamed"), 0);
  EXPECT_TRUE(fs::is_directory(path("moved/made")));
  EXPECT_EQ(read_whole_file(path("moved/renamed")), "12345");
  EXPECT_EQ(make_directory_at(handle_, "made", 0700), EEXIST);
  const std::string held = held_directory_path(handle_);
  ASSERT_FALSE(held.empty());
  // The path goes through the handle's number, not through `dir`, so it finds the file under
  // `moved`.
  EXPECT_EQ(read_whole_file(fs::path(held) / "renamed"), "12345");
  EXPECT_EQ(held_directory_path(kInheritStream), "");
  EXPECT_EQ(entry_names(kWorkingDirectory).system_error, 0);
}

TEST_F(DirectoryHandles, ALockIsHadByOneOpenAtATime) {
  // Has to be an open of its own: a duplicate of handle_ would share its lock.
  const StreamHandle other = open_directory(path("dir")).value;
  EXPECT_EQ(try_lock(handle_), 0);
  EXPECT_EQ(try_lock(other), EWOULDBLOCK);
  close_stream(handle_);
  // Keeps the destructor from closing the old number a second time.
  handle_ = kInheritStream;
  EXPECT_EQ(try_lock(other), 0);
  close_stream(other);
}

}  // namespace
}  // namespace posix
