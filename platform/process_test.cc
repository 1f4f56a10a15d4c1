#include "platform/process.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_system.h"
#include "testing/test_support.h"

namespace platform {
namespace {

TEST(CommandTailTest, PreparedByTheTailRules) {
  const struct {
    std::string raw;
    // The NUL row gives its length, 11, because a string built from the literal alone would end at
    // the NUL and the cut would go untested.
    std::string tail;
  } cases[] = {
      {"", ""},
      {"     ", ""},
      {"  -t2  -b300 c:\\host\\x1.ctl ", "-T2  -B300 C:\\HOST\\X1.CTL"},
      {"-T1 -B2400 C:\\OPUS\\QUENTR01.CTL", "-T1 -B2400 C:\\OPUS\\QUENTR01.CTL"},
      // Cut at the first CR or NUL; the blanks before the cut go as well.
      {"-t1 x\r-b300", "-T1 X"},
      {std::string("-t1  \0-b300", 11), "-T1"},
      {"\r-t1", ""},
      // Only a to z change; tabs are no blanks; bytes from 128 stay.
      {"\t-t1\t", "\t-T1\t"},
      {"\xe4z{`~@[", "\xe4Z{`~@["},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prepare_command_tail(c.raw), c.tail) << "raw tail \"" << c.raw << "\"";
  }
}

// A piece of the prepared tail gets its letters back as the host wrote them;
// a piece the tail does not hold stays as it is.
TEST(CommandTailTest, APieceOfTheTailAsTheHostWroteIt) {
  const struct {
    std::string piece;
    std::string raw;
    // Positions in the prepared tail have to be shifted by the leading blanks it lost. In the row
    // with "  -t2  -b300", the piece stands at 11 in the prepared tail but at 13 in the raw one.
    // For "-T1" in "-t1 -b2400 Dir/-T1" the last place is 15, not 0, so the capital T comes back.
    std::string written;
  } cases[] = {
      {"/SRV/NODE1/QUENTR01.CTL", "-t1 -b2400 /srv/Node1/quentr01.ctl", "/srv/Node1/quentr01.ctl"},
      {"C:\\BBS\\X1.CTL", "  -t2  -b300 C:\\bbs\\x1.CTL ", "C:\\bbs\\x1.CTL"},
      // The tail ends at a CR; what follows is no part of it.
      {"/A/B", "-t1 /a/b\r/c/d", "/a/b"},
      {"/C/D", "-t1 /a/b\r/c/d", "/C/D"},
      // The last place the piece stands.
      {"-T1", "-t1 -b2400 Dir/-T1", "-T1"},
      {"-T1", "-t1 -b2400 Dir/-t1", "-t1"},
      {"X.CTL", "-t1 y.ctl", "X.CTL"},
      {"", "-t1 y.ctl", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(as_host_wrote(c.piece, c.raw), c.written) << c.piece << " in \"" << c.raw << "\"";
  }
}

TEST(CommandTailTest, ArgumentsAreJoinedWithOneBlank) {
  const struct {
    std::vector<std::string> argv;
    // In the last row the empty argument gives a leading blank, which the tail rules drop. The
    // two-blank argument with a joining blank on either side leaves four blanks before X.
    std::string tail;
  } cases[] = {
      {{"quentrax"}, ""},
      {{"quentrax", "-t1", "-b2400", "/srv/bbs/quentr01.ctl"}, "-T1 -B2400 /SRV/BBS/QUENTR01.CTL"},
      // An argument of blanks keeps them between its neighbours.
      {{"quentrax", "", "-t1", "  ", "x"}, "-T1    X"},
  };
  for (const auto& c : cases) {
    // Shaped like main's argv: pointers into the row's strings, which outlive the calls, and a
    // closing null that the count passed on leaves out.
    std::vector<char*> argv;
    for (const auto& argument : c.argv) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    set_program_arguments(static_cast<int>(c.argv.size()), argv.data());
    EXPECT_EQ(command_tail(), c.tail);
  }
}

TEST(EnvironmentTest, FirstEntryWithExactlyTheNameDecides) {
  const std::vector<std::string_view> lower = {"PATH=/bin", "quentrax=c:\\host\\"};
  const std::vector<std::string_view> mixed = {"Quentrax=c:\\host\\"};
  const std::vector<std::string_view> several = {
      "QUENTRAXX=long",  "QUENTRA=short", "QUENTRAX",  "QUENTRAX=c:\\opus\\ ",
      "QUENTRAX=second", "EMPTY=",        "EQ=a=b=c ", " QUENTRAX=blank before"};
  const struct {
    const std::vector<std::string_view>& entries;
    std::string name;
    std::string value;
  } cases[] = {
      {lower, "QUENTRAX", ""},
      {lower, "quentrax", "c:\\host\\"},
      {mixed, "QUENTRAX", ""},
      {mixed, "quentrax", ""},
      // A longer or shorter name or an entry without "=" is no match; the
      // value keeps its trailing blank; a later entry of the name is not
      // looked at.
      {several, "QUENTRAX", "c:\\opus\\ "},
      {several, "EMPTY", ""},
      {several, "EQ", "a=b=c "},
      {several, "PATH", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_environment_entry(c.entries, c.name).value_or(""), c.value) << c.name;
  }
}

TEST(EnvironmentTest, BadNamesFailWithIllegalFunctionCall) {
  for (const std::string name : {"", " ", "QUENTRAX ", "A B", "=", "A=B"}) {
    // The value is dropped, since only the failure counts; 5 is the code of an illegal function
    // call.
    EXPECT_EQ(failure_code_of([&] { environment_value(name); }), 5) << "\"" << name << "\"";
  }
}

// One console write: the text, whether a line end follows, and the bytes
// that must come out.
struct Write {
  std::string text;
  bool line_end;
  // Includes a line end put in front of the text when it does not fit.
  std::string bytes;
};

TEST(ConsoleLayoutTest, FitRuleWrappingAndLineEnds) {
  // Lengths chosen around the 80 columns: after the 10 characters of "Directory ", 70 more end
  // exactly at 80 and fit, while 75 would reach 85 and go to the next line.
  const std::string a70(70, 'a');
  const std::string b75(75, 'b');
  const std::string c100(100, 'c');
  const std::string d80(80, 'd');
  const struct {
    const char* name;
    bool terminal;
    std::vector<Write> writes;
    // The column after the last write. Redirected, 100 characters leave it at 100, so "x" gets a
    // line end first and the column ends at 1; on a terminal the same text wraps and leaves 20.
    int column;
  } cases[] = {
      {"a text that fits stays on the line",
       true,
       {{"Directory ", false, "Directory "}, {a70, true, a70 + "\r\n"}},
       0},
      {"a text that does not fit starts the next line",
       true,
       {{"Directory ", false, "Directory "}, {b75, true, "\r\n" + b75 + "\r\n"}},
       0},
      {"the same when redirected",
       false,
       {{"Directory ", false, "Directory "}, {b75, true, "\r\n" + b75 + "\r\n"}},
       0},
      {"at the start of a line nothing goes in front",
       true,
       {{c100, true, std::string(80, 'c') + "\r\n" + std::string(20, 'c') + "\r\n"}},
       0},
      {"redirected, a long line is not wrapped", false, {{c100, true, c100 + "\r\n"}}, 0},
      {"the column counts on the wrapped line",
       true,
       {{c100, false, std::string(80, 'c') + "\r\n" + std::string(20, 'c')}},
       20},
      {"redirected, the column counts past 80",
       false,
       {{c100, false, c100}, {"x", false, "\r\nx"}},
       1},
      {"80 characters fill the line without an empty one after",
       true,
       {{d80, true, d80 + "\r\n"}, {"e", false, "e"}},
       1},
      {"exactly filling the rest of the line fits",
       true,
       {{"Directory ", false, "Directory "}, {a70, false, a70}, {"", true, "\r\n"}},
       0},
      {"an empty line", false, {{"", true, "\r\n"}}, 0},
      {"an empty text at column 80 adds nothing", true, {{d80, false, d80}, {"", false, ""}}, 80},
      {"the 81st character goes on the next line",
       true,
       {{d80, false, d80}, {"f", false, "\r\nf"}},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Carried from write to write within a case, since the fit rule depends on what earlier writes
    // left; each case starts a fresh line.
    int column = 0;
    for (const auto& write : c.writes) {
      EXPECT_EQ(lay_out_console_text(column, write.text, write.line_end, c.terminal), write.bytes);
    }
    EXPECT_EQ(column, c.column);
  }
}

// Only a line feed sets the count back to 0. A carriage return counts as a character, so
// "progress\r" gives 8 + 1 = 9.
TEST(ConsoleLayoutTest, ColumnAfterRedirectedOutput) {
  const struct {
    std::string last_bytes;
    int column;
  } cases[] = {
      {"", 0},
      {"before ", 7},
      {"line\r\n", 0},
      {"line\r\nnext", 4},
      {"a\nb\nlast one", 8},
      {"progress\r", 9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(column_after_output(c.last_bytes), c.column) << c.last_bytes;
  }
}

TEST(KeyWaitTest, QuentraxKeywaitGivesTheSecondsElseThirty) {
  const struct {
    const char* title;
    std::optional<Text> value;
    // Text that is not all digits falls back to 30, but a number too large is held at 86400, even
    // one of 23 digits that no 64-bit integer could hold. On Windows that bound also keeps the
    // wait, 86,400,000 milliseconds, within a DWORD.
    long long seconds;
  } cases[] = {
      {"not set", std::nullopt, 30},
      {"set empty", "", 30},
      {"seconds", "5", 5},
      {"no wait", "0", 0},
      {"leading zeros", "007", 7},
      {"a blank", " 5", 30},
      {"a sign", "-1", 30},
      {"not a number", "soon", 30},
      {"a fraction", "1.5", 30},
      {"the longest", "86400", 86400},
      {"beyond a day", "86401", 86400},
      {"beyond any number", "99999999999999999999999", 86400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(key_wait_limit_of(c.value).count(), c.seconds);
  }
}

}  // namespace
}  // namespace platform
