/*
 * Checks send_entries on hand-built reports, and arrivals against files really written to a test
 * directory. Results are flattened to one string, so a single comparison covers names, order and
 * outcome together. In the Arrivals fixture, staged writes the files and wholeness lists the
 * directory afresh on each call, so files must be staged before it runs. The last test also takes
 * its report from lrzsz output text instead of building it by hand.
 */
#include "dsz/outcomes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dsz/path_field.h"
#include "dsz/received_files.h"
#include "testing/test_support.h"

namespace dsz {
namespace {

namespace fs = std::filesystem;

// With the default total of -1 a row can never count as complete by its length, so it needs a
// later row or a good end.
FileReport reported(std::string name, bool closed, long long bytes, long long total = -1) {
  FileReport file;
  file.name = std::move(name);
  file.closed = closed;
  file.bytes = bytes;
  file.total = total;
  return file;
}

// Each entry ends in a blank, the last one too, so the expected strings do as well.
std::string letters_and_counts(const std::vector<WorkLogEntry>& entries) {
  std::string text;
  for (const WorkLogEntry& entry : entries) {
    text += std::string(1, entry.letter) + std::to_string(entry.bytes) + ":" + entry.path + " ";
  }
  return text;
}

TEST(SendEntries, EachListedFileGetsItsLineInListOrder) {
  // Five files are listed but only three rows follow: gone.zip takes none because of its error,
  // and d.zip finds them used up and shows 0 bytes.
  const std::vector<SendFile> files = {{"FILES/a.zip", "", 1000},
                                       {"FILES/gone.zip", "no such file", 0},
                                       {"FILES/b.zip", "", 20000},
                                       {"FILES/c.zip", "", 5},
                                       {"FILES/d.zip", "", 7}};
  LrzszReport report;
  // a.zip is logged with its 1000 bytes, not the 1024 reported; b.zip never closed, so its
  // reported 19456 stays.
  report.files = {reported("a.zip", true, 1024), reported("b.zip", false, 19456, 20000),
                  reported("c.zip", true, 5)};
  // This is c.zip: closed with its full count, yet not sent, because the receiver's skip outweighs
  // both.
  report.files.back().skipped = true;
  LineFacts facts;
  facts.whole_letter = 'S';
  // Ymodem counts whole blocks: the line carries the file's own size.
  EXPECT_EQ(letters_and_counts(send_entries(files, report, facts)),
            "S1000:FILES/a.zip E0:FILES/gone.zip E19456:FILES/b.zip E5:FILES/c.zip "
            "E0:FILES/d.zip ");
  // Only offered files turn from E to L; gone.zip keeps its E because its error came before the
  // line mattered.
  facts.line_lost = true;
  EXPECT_EQ(letters_and_counts(send_entries(files, report, facts)),
            "S1000:FILES/a.zip E0:FILES/gone.zip L19456:FILES/b.zip L5:FILES/c.zip "
            "L0:FILES/d.zip ");
}

TEST(SendEntries, APathThatDoesNotFitIsShownReadably) {
  struct Case {
    std::string listed;
    std::string shown;
  };
  // "FILES/" and ".zip" make up the 10, so this path has exactly kLongestPath bytes.
  const std::string longest = "FILES/" + std::string(kLongestPath - 10, 'x') + ".zip";
  // One byte longer than the field. The cut keeps the last kLongestPath - 3 bytes behind the dots,
  // so the first 4 go, hence substr(4) below.
  const std::string longer = "FILES/x" + longest.substr(6);
  const Case cases[] = {
      {"FILES/my long file name.zip", "FILES/my long file name.zip"},  // between quotes
      {"FILES/a\"quote.zip", "FILES/a_quote.zip"},
      {longest, longest},
      {longer, "..." + longer.substr(4)},  // cut at the front to the field
  };
  LrzszReport report;
  report.files = {reported("x", true, 1)};
  LineFacts facts;
  facts.whole_letter = 'z';
  for (const Case& c : cases) {
    const std::vector<WorkLogEntry> entries = send_entries({{c.listed, "", 1}}, report, facts);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].letter, 'z');
    EXPECT_TRUE(entries[0].path == c.shown) << c.listed.size() << " " << entries[0].path.size();
    EXPECT_TRUE(fits_path_field(entries[0].path)) << entries[0].path;
  }
}

class Arrivals : public ::testing::Test {
 protected:
  // The name may hold slashes; its directories are made first.
  fs::path staged(const std::string& name, const std::string& bytes) {
    fs::create_directories((directory_.path() / name).parent_path());
    platform::write_whole_file(directory_.path() / name, bytes);
    return directory_.path() / name;
  }
  // Marks a whole arrival with + and another with -; a reported name without a file stands in
  // parentheses.
  std::string wholeness(const LrzszReport& report, bool succeeded) {
    std::string text;
    for (const Arrival& arrival : arrivals(report, staged_entries(directory_.path()), succeeded)) {
      text += (arrival.entry.empty() ? "(" + arrival.report.name + ")" : arrival.entry) +
              (arrival.whole ? "+ " : "- ");
    }
    return text;
  }
  platform::TestDirectory directory_;
};

TEST_F(Arrivals, AFileIsWholeOnlyWhenLrzszClosedItAndWentOnOrEndedWell) {
  staged("a", "1");
  staged("b", "22");
  staged("c", "333");
  LrzszReport report;
  // Only a announces a length. After a failed run b is still whole because c follows it, while c
  // has nothing to vouch for it.
  report.files = {reported("a", true, 1, 1), reported("b", true, 2), reported("c", true, 3)};
  // The last file closed without a length: whole only when lrzsz ended well.
  EXPECT_EQ(wholeness(report, true), "a+ b+ c+ ");
  EXPECT_EQ(wholeness(report, false), "a+ b+ c- ");
  // A last file counted to its announced length is whole either way.
  report.files.back().total = 3;
  EXPECT_EQ(wholeness(report, false), "a+ b+ c+ ");
  // Never closed, or removed by lrzsz, or gone from the disk.
  report.files = {reported("a", false, 1, 1), reported("b", true, 2), reported("c", true, 3, 3),
                  reported("d", true, 4, 4)};
  // Now a fails for want of a closing count, b because it was removed, and d because no such file
  // was staged, although its count is full.
  report.files[1].removed = true;
  EXPECT_EQ(wholeness(report, true), "a- b- c+ (d)- ");
}

TEST_F(Arrivals, FilesLrzszDidNotNameCountOnlyAfterAGoodEnd) {
  staged("sub/a.txt", "1");
  staged("odd\rname", "2");
  staged("named", "3");
  LrzszReport report;
  report.files = {reported("named", true, 1, 1), reported("skipped", false, 0)};
  report.files.back().skipped = true;
  // The unnamed entries come after the reported ones, in the order staged_entries lists them; the
  // skipped row gives no arrival at all.
  EXPECT_EQ(wholeness(report, true), "named+ odd\rname+ sub/a.txt+ ");
  EXPECT_EQ(wholeness(report, false), "named+ odd\rname- sub/a.txt- ");
}

// The caller names its files; lrzsz prints those names verbatim. A name
// that holds lrzsz's own report lines is matched as the file it is, and
// nothing it says about other paths makes them files.
TEST_F(Arrivals, OnlyWhatLiesInTheStagingDirectoryIsEverAFile) {
  // The slashes in this name become real directories under the staging directory, with x as the
  // file inside them.
  const std::string forged = "y\nReceiving: /etc/passwd";
  staged(forged + "/x", "1");  // rz made the directories the name asked for
  staged("z\rBytes received:", "22");
  staged("good", "333");
  const std::string output =
      "Receiving: y\nReceiving: /etc/passwd/x\n"
      "\rBytes received:       1/      1   BPS:1\r\n"
      "Receiving: ../../SYSTEM.LOG\n"
      "\rBytes received:       9/      9   BPS:1\r\n"
      "Receiving: z\rBytes received:\n"
      "\rBytes received:       2/      2   BPS:1\r\n"
      "Receiving: good\n"
      "\rBytes received:     100/    333   BPS:1\r\n";
  const std::vector<std::string> entries = staged_entries(directory_.path());
  EXPECT_EQ(entries, (std::vector<std::string>{"good", forged + "/x", "z\rBytes received:"}));
  // The entries go in along with the output, so that a name with a line break in it is read as one
  // name, not as two reports.
  const LrzszReport report = read_lrzsz_report(output, entries);
  // The run counts as failed, so good, last with 100 of 333 bytes, is not whole. ../../SYSTEM.LOG
  // has a full count but matches no entry, so it stays in parentheses.
  EXPECT_EQ(wholeness(report, false),
            forged + "/x+ (../../SYSTEM.LOG)- z\rBytes received:+ good- ");
}

}  // namespace
}  // namespace dsz
