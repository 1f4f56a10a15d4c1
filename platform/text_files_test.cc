/*
 * Checks the numbered text file calls on small files written for each case, comparing the lines
 * read, the bytes left on disk and the failure code, which is 0 when nothing was raised. Reading
 * and appending are driven by tables of cases that pass through one file number, so each pass has
 * to close it before the next. The remaining tests cover buffered writing, the order of the checks
 * at an open, and which numbers and modes an operation accepts. Block and text sizes come from the
 * constants, so the boundary cases move with them.
 */
#include "platform/text_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/system_file.h"
#include "testing/test_support.h"
#include "testing/text_files_fixture.h"

namespace platform {
namespace {

// The lines read from the bytes: on POSIX, and on Windows as well unless
// the row gives Windows' own (where an LF does not end a line).
struct ReadCase {
  const char* title;
  std::string bytes;
  std::vector<std::string> lines;
  // Unset, written {} in a row, means the same lines as on POSIX. Where an LF is text, a CR right
  // after it is text too: "A\n\rB\r\n" is then the one line "A\n\rB".
  std::optional<std::vector<std::string>> windows_lines;
};

// The result refers into the case, so the case must outlive its use.
const std::vector<std::string>& expected_lines(const ReadCase& c) {
  return !line_feed_ends_lines() && c.windows_lines ? *c.windows_lines : c.lines;
}

// Builds the rows for the line end rules, many of them placed around the end of the first block.
// In a + "\r\nB" the CR is the last byte of that block and the LF the first of the next, so the
// reader must remember the CR across the refill or it would deliver an extra empty line.
std::vector<ReadCase> read_cases() {
  using namespace std::string_literals;
  using Lines = std::vector<std::string>;
  // Ends one byte short of the first block's end and reads as "a" (NUL is
  // dropped).
  const std::string a = std::string(kReadBlockSize - 2, '\0') + "a";
  const std::string x1000(1000, 'x');
  // A line of this length fills a text before its line end is seen. The line end must still be
  // taken with it, or the next read would return an empty line.
  const std::string longest(kMaxTextLength, 'L');
  // A first block of text lines, so that what a short second block leaves
  // of it shows if anything past the filled part is read.
  std::string full;
  // Each line takes 14 + 2 = 16 bytes, so the loop fills the block exactly as long as
  // kReadBlockSize is a multiple of 16.
  Lines full_lines;
  while (full.size() < kReadBlockSize) {
    full += "ABCDEFGHIJKLMN\r\n";
    full_lines.push_back("ABCDEFGHIJKLMN");
  }
  Lines full_then_tail = full_lines;
  full_then_tail.push_back("tail");
  // The same, with its last line running on into the second block.
  const std::string across = full.substr(16) + "0123456789abcdefTAIL\r\n";
  // Dropping the first 16 bytes removes one line, and the 16 characters 0 to f take their place at
  // the end of the block. TAIL therefore starts the second block, and the expected lines start
  // from the second.
  Lines across_lines(full_lines.begin() + 1, full_lines.end());
  across_lines.push_back("0123456789abcdefTAIL");
  // The s suffix keeps the bytes after a NUL, where a plain literal would be cut short. Literals
  // are split after \x1A because a following B is a hex digit and would become part of the escape.
  return {
      {"CR LF, last line without a line end", "A\r\nB", {"A", "B"}, {}},
      {"CR LF twice gives an empty line", "A\r\n\r\n", {"A", ""}, {}},
      {"a lone CR ends a line", "A\rB\r\n", {"A", "B"}, {}},
      {"CR then CR LF", "A\r\r\nB", {"A", "", "B"}, {}},
      {"a lone LF",
       "Port 1\nBaud 57600\n",
       {"Port 1", "Baud 57600"},
       Lines{"Port 1\nBaud 57600\n"}},
      {"an LF after CR LF", "A\r\n\nB", {"A", "", "B"}, Lines{"A", "\nB"}},
      {"a CR after an LF", "A\n\rB\r\n", {"A", "", "B"}, Lines{"A\n\rB"}},
      {"LF CR at the start, then CR LF", "\n\r\r\n", {"", "", ""}, Lines{"\n\r"}},
      {"NUL is dropped", "A\0B\r\n"s, {"AB"}, {}},
      {"NUL right after a CR", "A\r\0B\r\n"s, {"A", "B"}, {}},
      {"1Ah ends the file before further bytes",
       "A\r\n\x1A"
       "B\r\n",
       {"A"},
       {}},
      {"1Ah right after a CR",
       "A\r\x1A"
       "B",
       {"A"},
       {}},
      {"1Ah ends a line that has no line end", "A\x1A", {"A"}, {}},
      {"1Ah after an LF",
       "A\n\x1A"
       "B",
       {"A"},
       Lines{"A\n"}},
      {"empty file", "", {}, {}},
      {"300-byte line", std::string(300, 'L') + "\r\n", {std::string(300, 'L')}, {}},
      {"1000-byte line without a line end", x1000, {x1000}, {}},
      {"1000-byte line then another", x1000 + "\r\nB\r\n", {x1000, "B"}, {}},
      {"CR LF split across the block boundary", a + "\r\nB", {"a", "B"}, {}},
      {"CR then a lone byte across the boundary", a + "\rB", {"a", "B"}, {}},
      {"CR then 1Ah across the boundary",
       a + "\r\x1A"
           "B",
       {"a"},
       {}},
      {"LF first in the second block", a + "a\nB", {"aa", "B"}, Lines{"aa\nB"}},
      {"LFs and CR across the boundary", a + "\n\n\rb\r\n", {"a", "", "", "b"}, Lines{"a\n\n\rb"}},
      {"NUL across the boundary", a + "\0b\r\n"s, {"ab"}, {}},
      {"a short block after a full one", full + "tail", full_then_tail, {}},
      {"a short block after a full one, ending in CR", full + "tail\r", full_then_tail, {}},
      {"a short block after a full one, ending in 1Ah", full + "tail\x1A", full_then_tail, {}},
      {"a line of text across the boundary", across, across_lines, {}},
      // A line as long as a text can be keeps its line end.
      {"the longest line, CR LF", longest + "\r\nB\r\n", {longest, "B"}, {}},
      {"twice the longest line, CR LF", longest + longest + "\r\nB", {longest, longest, "B"}, {}},
      {"the longest line, CR at the physical end", longest + "\r", {longest}, {}},
      {"the longest line, NUL, CR LF", longest + "\0\r\nB"s, {longest, "B"}, {}},
      {"the longest line, 1Ah", longest + "\x1A", {longest}, {}},
      {"the longest line, LF", longest + "\nB", {longest, "B"}, Lines{longest, "\nB"}},
      // Where an LF is text, the CR after it still is, in the next piece.
      {"an LF filling the longest line, then CR",
       longest.substr(1) + "\n\rB\r\n",
       {longest.substr(1), "", "B"},
       Lines{longest.substr(1) + "\n", "\rB"}},
  };
}

TEST_F(TextFilesTest, ReadsLinesByTheLineEndRules) {
  for (const ReadCase& c : read_cases()) {
    SCOPED_TRACE(c.title);
    write_file("in.txt", c.bytes);
    open_for_reading(3, name("in.txt"));
    EXPECT_EQ(read_all_lines(3), expected_lines(c));
    // Once the end is met, asking again must not change the answer, and a further read raises 62
    // instead of returning an empty line.
    EXPECT_TRUE(at_end(3));
    EXPECT_EQ(failure_code_of([] { read_line(3); }), 62);
    close_file(3);
  }
}

TEST_F(TextFilesTest, EndedStaysSetAndReadingPastItFails) {
  write_file("in.txt",
             "A\r\n\x1A"
             "B\r\nC\r\n");
  open_for_reading(3, name("in.txt"));
  EXPECT_FALSE(at_end(3));
  EXPECT_EQ(read_line(3), "A");
  // at_end has to look past the line end: the 1Ah there ends the file although B and C follow.
  EXPECT_TRUE(at_end(3));
  EXPECT_TRUE(at_end(3));
  EXPECT_EQ(failure_code_of([] { read_line(3); }), 62);
  EXPECT_EQ(failure_code_of([] { read_line(3); }), 62);
}

// The physical end met by a line (right after its CR, or as its end) ends
// the file for good: bytes written to it later are never read. After CR LF
// nothing has been met yet.
TEST_F(TextFilesTest, AnEndMetAfterALineStaysWhenTheFileGrows) {
  const struct {
    const char* title;
    std::string before;
    std::string grown;
    std::vector<std::string> lines_after;
  } cases[] = {
      {"physical end after a CR", "A\r", "A\rB\r\n", {}},
      {"an LF written after a CR at the physical end", "A\r", "A\r\nB\r\n", {}},
      {"physical end in a line", "A", "AB\r\n", {}},
      {"nothing met after CR LF", "A\r\n", "A\r\nB\r\n", {"B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    write_file("grows.txt", c.before);
    open_for_reading(3, name("grows.txt"));
    EXPECT_EQ(read_line(3), "A");
    // The file grows while it is open. For "A\r" the reader had to look for an LF and met the end,
    // so even the LF written now stays unread. For "A\r\n" the line end was complete without
    // looking further, so B is still delivered.
    write_file("grows.txt", c.grown);
    EXPECT_EQ(read_all_lines(3), c.lines_after);
    close_file(3);
  }
}

// However short a file is when it is opened, what it holds when it is read
// comes whole, across every block.
TEST_F(TextFilesTest, AFileThatGrowsAfterItsOpenIsReadWhole) {
  // The second value equals the first line of the grown text, so bytes taken in before the growth
  // still fit the expected lines.
  for (const std::string before : {"", "0 of the lines\r\n"}) {
    SCOPED_TRACE("opened with " + std::to_string(before.size()) + " bytes");
    std::string grown;
    std::vector<std::string> lines;
    // More than two blocks, so at least three reads of a block are needed. The numbered lines show
    // a block that is lost, repeated or out of order.
    while (grown.size() < 2 * kReadBlockSize + 100) {
      lines.push_back(std::to_string(lines.size()) + " of the lines");
      grown += lines.back() + "\r\n";
    }
    write_file("grows.txt", before);
    open_for_reading(3, name("grows.txt"));
    write_file("grows.txt", grown);
    EXPECT_EQ(read_all_lines(3), lines);
    close_file(3);
  }
}

TEST_F(TextFilesTest, ReadLineWithoutAtEndStillDeliversEveryLine) {
  write_file("in.txt", "one\r\ntwo");
  open_for_reading(3, name("in.txt"));
  EXPECT_EQ(read_line(3), "one");
  // The last line has no line end; the physical end completes it, and only the read after it
  // fails.
  EXPECT_EQ(read_line(3), "two");
  EXPECT_EQ(failure_code_of([] { read_line(3); }), 62);
}

TEST_F(TextFilesTest, LineLongerThanATextComesInPiecesWithoutLoss) {
  // The first piece ends because the text is full, which uses up no byte of the file: the 10 left
  // over come as a line of their own, ended by the CR LF.
  std::string line(kMaxTextLength + 10, 'z');
  write_file("in.txt", line + "\r\nnext");
  open_for_reading(3, name("in.txt"));
  EXPECT_EQ(read_all_lines(3), (std::vector<std::string>{std::string(kMaxTextLength, 'z'),
                                                         std::string(10, 'z'), "next"}));
}

TEST_F(TextFilesTest, WritesEachLineWithCrLfAndNothingElse) {
  using namespace std::string_literals;
  std::string long_line(300, 'w');
  open_for_writing(5, name("out.txt"));
  write_line(5, "one");
  write_line(5, "");
  write_line(5, long_line);
  // Written as they are, although a reader would drop the NUL and stop at the 1Ah.
  write_line(5, "n\0\x1A"s);
  close_file(5);
  EXPECT_EQ(file_bytes("out.txt"), "one\r\n\r\n" + long_line + "\r\nn\0\x1A\r\n"s);
}

TEST_F(TextFilesTest, WritesManyLinesAcrossBlocksInOrder) {
  std::string expected;
  open_for_writing(5, name("out.txt"));
  // Lengths run from 0 to 36 and letters through the alphabet, so line ends fall at shifting
  // offsets. The total is 7095 bytes of text and 800 of line ends, 7895 in all.
  for (int i = 0; i < 400; ++i) {
    std::string line(static_cast<std::size_t>(i % 37), static_cast<char>('a' + i % 26));
    write_line(5, line);
    expected += line + "\r\n";
  }
  close_file(5);
  EXPECT_EQ(file_bytes("out.txt"), expected);
}

TEST_F(TextFilesTest, WritingEmptiesAnExistingFile) {
  write_file("out.txt", std::string(1000, 'o'));
  // The open alone empties the file, with no line written.
  open_for_writing(5, name("out.txt"));
  close_file(5);
  EXPECT_EQ(file_bytes("out.txt"), "");

  write_file("out.txt", std::string(1000, 'o'));
  open_for_writing(5, name("out.txt"));
  write_line(5, "new");
  close_file(5);
  EXPECT_EQ(file_bytes("out.txt"), "new\r\n");
}

TEST_F(TextFilesTest, CloseAllFilesWritesEveryFile) {
  open_for_writing(5, name("a.txt"));
  open_for_appending(6, name("b.txt"));
  write_line(5, "to a");
  write_line(6, "to b");
  close_all_files();
  EXPECT_EQ(file_bytes("a.txt"), "to a\r\n");
  EXPECT_EQ(file_bytes("b.txt"), "to b\r\n");
  // Closing all files also frees their numbers, hence 52.
  EXPECT_EQ(failure_code_of([] { write_line(5, "x"); }), 52);
}

struct AppendCase {
  const char* title;
  std::string before;
  std::vector<std::string> lines;
  std::string after;
};

std::vector<AppendCase> append_cases() {
  std::string p72(72, 'p');
  // Behind 72 bytes and the marker this makes 200 bytes, whose last 128 start at offset 72, on the
  // marker. "x\r\n" then covers the marker and two of the 127 bytes, leaving 125.
  std::string p127(127, 'p');
  // One byte more makes 201, and the last 128 start at offset 73. The marker at 72 is not looked
  // at, so the line goes to the end.
  std::string p128(128, 'p');
  // Writing starts on the marker and overwrites what follows without cutting the file: in "ab",
  // 1Ah, "cdefgh" the three bytes of "Z\r\n" replace the marker, c and d, and "efgh" stays.
  return {
      {"empty file", "", {"x"}, "x\r\n"},
      {"no end marker: at the end", "abc\r\n", {"x"}, "abc\r\nx\r\n"},
      {"end marker overwritten", "abc\r\n\x1A", {"x"}, "abc\r\nx\r\n"},
      {"never shortened",
       "ab\x1A"
       "cdefgh",
       {"Z"},
       "abZ\r\nefgh"},
      {"the first of two markers",
       "a\x1A"
       "b\x1A",
       {"", "q"},
       "a\r\nq\r\n"},
      {"marker first of the last 128 bytes",
       p72 + "\x1A" + p127,
       {"x"},
       p72 + "x\r\n" + std::string(125, 'p')},
      {"marker just before the last 128 bytes",
       p72 + "\x1A" + p128,
       {"x"},
       p72 + "\x1A" + p128 + "x\r\n"},
      {"nothing written leaves the file as it was",
       "keep\x1A"
       "tail",
       {},
       "keep\x1A"
       "tail"},
      {"nothing written, marker at the end", "keep\r\n\x1A", {}, "keep\r\n\x1A"},
  };
}

TEST_F(TextFilesTest, AppendsAtTheFirstEndMarkerOfTheLastBytes) {
  for (const AppendCase& c : append_cases()) {
    SCOPED_TRACE(c.title);
    write_file("log.txt", c.before);
    open_for_appending(6, name("log.txt"));
    // With no lines the loop does nothing, and the marker must survive: it is overwritten by the
    // first write, not removed by the open.
    for (const std::string& line : c.lines) {
      write_line(6, line);
    }
    close_file(6);
    EXPECT_EQ(file_bytes("log.txt"), c.after);
  }
}

TEST_F(TextFilesTest, AppendingCreatesAMissingFileEmpty) {
  open_for_appending(6, name("new.log"));
  close_file(6);
  EXPECT_TRUE(std::filesystem::exists(path("new.log")));
  EXPECT_EQ(file_bytes("new.log"), "");
}

TEST_F(TextFilesTest, OpenChecksComeInTheirOrder) {
  write_file("f", "");
  // The rows fix the order of the checks. An empty name gives 52 even under a valid number; then
  // *, ? and control characters give 64, even under 0 or 256; the range of the number comes after
  // that. The file f exists, so its 52 can come from the number alone.
  struct Case {
    FileNumber number;
    std::string name;
    int code;
  } cases[] = {
      {1, "", 52},
      {0, "", 52},
      {1, "a*b", 64},
      {1, "a?b", 64},
      {1, "a\tb", 64},
      {1,
       std::string("a\x1F"
                   "b"),
       64},
      {0, "*", 64},
      {256, "a?", 64},
      {0, "f", 52},
      {256, "f", 52},
      {-1, "f", 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " under " + std::to_string(c.number));
    // An empty name is passed bare, since name() would put the test directory in front of it.
    std::string full = c.name.empty() ? c.name : name(c.name);
    EXPECT_EQ(failure_code_of([&] { open_for_reading(c.number, full); }), c.code);
    EXPECT_EQ(failure_code_of([&] { open_for_writing(c.number, full); }), c.code);
    EXPECT_EQ(failure_code_of([&] { open_for_appending(c.number, full); }), c.code);
  }
  EXPECT_EQ(failure_code_of([&] { open_for_reading(255, name("f")); }), 0);
  EXPECT_EQ(failure_code_of([&] { open_for_reading(1, name("f")); }), 0);
}

TEST_F(TextFilesTest, ANumberInUseRefusesEveryOpenAndKeepsItsFile) {
  write_file("in.txt", "first\r\nsecond\r\n");
  write_file("other.txt", "other\r\n");
  open_for_reading(4, name("in.txt"));
  EXPECT_EQ(read_line(4), "first");
  EXPECT_EQ(failure_code_of([&] { open_for_reading(4, name("other.txt")); }), 55);
  EXPECT_EQ(failure_code_of([&] { open_for_writing(4, name("other.txt")); }), 55);
  EXPECT_EQ(failure_code_of([&] { open_for_appending(4, name("other.txt")); }), 55);
  // The name is checked before the number is found to be in use, so this is 64 and not 55.
  EXPECT_EQ(failure_code_of([&] { open_for_reading(4, "*"); }), 64);
  EXPECT_EQ(read_line(4), "second");
  // The refusal came before the open for writing could empty the file.
  EXPECT_EQ(file_bytes("other.txt"), "other\r\n");

  open_for_writing(5, name("out.txt"));
  write_line(5, "kept");
  EXPECT_EQ(failure_code_of([&] { open_for_writing(5, name("out2.txt")); }), 55);
  write_line(5, "too");
  close_file(5);
  EXPECT_EQ(file_bytes("out.txt"), "kept\r\ntoo\r\n");
  EXPECT_FALSE(std::filesystem::exists(path("out2.txt")));
}

TEST_F(TextFilesTest, OneFileIsWrittenUnderOneNumberOnly) {
  write_file("data.txt", "data\r\n");
  open_for_reading(1, name("data.txt"));
  // The same file is recognised under another case and through "./", because names are resolved
  // and made absolute before they are compared. A write or append conflicts even with a reader.
  EXPECT_EQ(failure_code_of([&] { open_for_writing(2, name("data.txt")); }), 55);
  EXPECT_EQ(failure_code_of([&] { open_for_writing(2, name("DATA.TXT")); }), 55);
  EXPECT_EQ(failure_code_of([&] { open_for_appending(2, name("./Data.txt")); }), 55);
  // Reading twice, or reading what is being written, is allowed.
  EXPECT_EQ(failure_code_of([&] { open_for_reading(2, name("data.txt")); }), 0);
  EXPECT_EQ(read_line(2), "data");
  EXPECT_EQ(read_line(1), "data");
  close_all_files();

  open_for_writing(1, name("data.txt"));
  EXPECT_EQ(failure_code_of([&] { open_for_appending(2, name("data.TXT")); }), 55);
  EXPECT_EQ(failure_code_of([&] { open_for_reading(2, name("data.txt")); }), 0);
  // Opening for writing emptied the file and nothing has been written, so the reader is at the end
  // at once.
  EXPECT_TRUE(at_end(2));
}

TEST_F(TextFilesTest, RefusedOpensReportWhy) {
  std::filesystem::create_directory(path("sub"));
  struct Case {
    const char* title;
    std::string name;
    int reading, writing, appending;
  } cases[] = {
      {"missing file", "missing.txt", 53, 0, 0},
      {"missing directory", "nodir/file.txt", 76, 76, 76},
      {"a directory", "sub", 75, 75, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Reading goes first because the open for writing creates missing.txt; afterwards a read would
    // no longer give 53.
    EXPECT_EQ(failure_code_of([&] { open_for_reading(3, name(c.name)); }), c.reading);
    // After a refused open the number is free, and closing a free number does nothing.
    close_file(3);
    EXPECT_EQ(failure_code_of([&] { open_for_writing(3, name(c.name)); }), c.writing);
    close_file(3);
    EXPECT_EQ(failure_code_of([&] { open_for_appending(3, name(c.name)); }), c.appending);
    close_file(3);
  }
  // A failed open leaves its number free.
  EXPECT_EQ(failure_code_of([&] { open_for_reading(3, name("nodir/x")); }), 76);
  EXPECT_EQ(failure_code_of([&] { open_for_writing(3, name("fresh.txt")); }), 0);
}

TEST_F(TextFilesTest, OperationsCheckTheNumberAndTheMode) {
  write_file("in.txt", "x\r\n");
  open_for_reading(3, name("in.txt"));
  open_for_writing(5, name("out.txt"));
  open_for_appending(6, name("log.txt"));
  // A number out of range counts as one that is not open, 52. With the wrong mode the calls
  // differ: at_end and write_line give 54, while read_line of a file open for output gives 62.
  // close_file raises nothing in either of its rows.
  struct Case {
    const char* title;
    std::function<void()> operation;
    int code;
  } cases[] = {
      {"at_end of a free number", [] { at_end(7); }, 52},
      {"read_line of a free number", [] { read_line(7); }, 52},
      {"write_line to a free number", [] { write_line(7, "x"); }, 52},
      {"at_end out of range", [] { at_end(0); }, 52},
      {"write_line out of range", [] { write_line(256, "x"); }, 52},
      {"at_end of a file being written", [] { at_end(5); }, 54},
      {"at_end of a file being appended", [] { at_end(6); }, 54},
      {"read_line of a file being written", [] { read_line(5); }, 62},
      {"read_line of a file being appended", [] { read_line(6); }, 62},
      {"write_line to a file being read", [] { write_line(3, "x"); }, 54},
      {"close_file of a free number", [] { close_file(7); }, 0},
      {"close_file out of range", [] { close_file(-3); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(failure_code_of(c.operation), c.code);
  }
  // The refused calls must not have moved the reader or touched its file.
  EXPECT_EQ(read_line(3), "x");
  close_all_files();
  EXPECT_EQ(failure_code_of([] { close_all_files(); }), 0);
  EXPECT_EQ(file_bytes("in.txt"), "x\r\n");
}

}  // namespace
}  // namespace platform
