/*
 * Runs split_arguments over one table of texts and compares the words, showing the text of a case
 * that differs.
 */
#include "interpreter/arguments.h"

#include <gtest/gtest.h>

namespace interpreter {
namespace {

struct SplitCase {
  const char* text;
  std::vector<std::string> words;
};

TEST(SplitArguments, FollowsTheCRuntimeRules) {
  // Raw strings show the backslashes as the splitter meets them, so a\\\"b holds three before its
  // quote. An empty text gives no words, while a pair of quotes gives one empty word.
  const SplitCase cases[] = {
      {"", {}},
      {" \t ", {}},
      {" port 1 handshake on; estimate 0 2400 sz -m @/x/@QUENTRA.LST",
       {"port", "1", "handshake", "on;", "estimate", "0", "2400", "sz", "-m", "@/x/@QUENTRA.LST"}},
      {"a\tb  c ", {"a", "b", "c"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(x"a b"y)", {"xa by"}},
      {R"("")", {""}},
      {R"(a "" b)", {"a", "", "b"}},
      // An unbalanced quote runs to the end of the line, blanks and all.
      {R"(a "b c  )", {"a", "b c  "}},
      {R"(a\\b)", {R"(a\\b)"}},
      {R"(a\"b)", {R"(a"b)"}},
      {R"(a\\"b c")", {R"(a\b c)"}},
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"(a\\\\"b")", {R"(a\\b)"}},
      {R"(trailing\\)", {R"(trailing\\)"}},
      {R"("a""b")", {R"(a"b)"}},
      {R"("a\"b")", {R"(a"b)"}},
      {R"(;,= x)", {";,=", "x"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(split_arguments(c.text), c.words) << c.text;
  }
}

}  // namespace
}  // namespace interpreter
