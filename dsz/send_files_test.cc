/*
 * Checks how names and @ lists become file entries, against real files in a temporary directory.
 * The fixture fills that directory and makes it current, so the tests can use relative names. Each
 * result is flattened to one string, so that one comparison covers order, names, sizes and errors.
 */
#include "dsz/send_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "posix/files.h"
#include "testing/test_support.h"

namespace dsz {
namespace {

namespace fs = std::filesystem;

std::string described(const SendList& list) {
  std::string text = list.error;
  for (const SendFile& file : list.files) {
    text += "[" + file.listed + " " + std::to_string(file.size) +
            (file.error.empty() ? "" : " " + file.error) + "]";
  }
  return text;
}

class SendFiles : public ::testing::Test {
 protected:
  SendFiles() : previous_(posix::current_directory().value) {
    posix::change_directory(directory_.path().string());
    fs::create_directories("FILES/SUB");
    platform::write_whole_file("FILES/a.zip", "aaa");
    platform::write_whole_file("FILES/B.ZIP", "b");
  }
  // This body runs before the members are destroyed, so the process has left the directory by the
  // time directory_ goes.
  ~SendFiles() override { posix::change_directory(previous_); }

  platform::TestDirectory directory_;
  std::string previous_;
};

TEST_F(SendFiles, ListsAreReadAsTheHostWritesThem) {
  platform::write_whole_file("crlf.lst", "FILES/a.zip\r\nfiles/b.zip\r\n");
  // The literal is split after \x1A because the F that follows would be read as one more hex
  // digit. The name behind that byte must not show up.
  platform::write_whole_file("mixed.lst",
                             "FILES/a.zip   \n\r\n\rFILES/B.ZIP\x1A"
                             "FILES/a.zip\r\n");
  EXPECT_EQ(described(list_send_files({"@crlf.lst"})), "[FILES/a.zip 3][FILES/B.ZIP 1]");
  EXPECT_EQ(described(list_send_files({"@MIXED.LST"})), "[FILES/a.zip 3][FILES/B.ZIP 1]");
  EXPECT_EQ(described(list_send_files({"FILES/B.ZIP", "@crlf.lst", "files/A.ZIP"})),
            "[FILES/B.ZIP 1][FILES/a.zip 3][FILES/B.ZIP 1][FILES/a.zip 3]");
}

TEST_F(SendFiles, FilesThatCannotBeSentSayWhy) {
  EXPECT_EQ(described(list_send_files({"FILES/none.zip", "FILES/SUB", "FILES/a.zip"})),
            "[FILES/none.zip 0 no such file][FILES/SUB 0 not a file][FILES/a.zip 3]");
  // The file before the unreadable list is still in the result, the one after it is not.
  EXPECT_EQ(described(list_send_files({"FILES/a.zip", "@missing.lst", "FILES/B.ZIP"})),
            "cannot read the list missing.lst[FILES/a.zip 3]");
  // A directory opens but holds no lines to read: no list, rather than an
  // empty one that sends nothing without a word.
  EXPECT_EQ(described(list_send_files({"@files/sub"})), "cannot read the list files/sub");
}

}  // namespace
}  // namespace dsz
