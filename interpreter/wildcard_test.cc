#include "interpreter/wildcard.h"

#include <gtest/gtest.h>

namespace interpreter {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(MatchesWildcard, StarQuestionMarkAndCase) {
  const MatchCase cases[] = {
      {"@QUENTRA.LST", "@quentra.lst", true},
      {"dszwork.log", "DSZWORK.LOG", true},
      {"*.log", "DSZWORK.LOG", true},
      {"*.log", "dszwork.lo", false},
      {"*.log", "a.log.bak", false},
      {"d*k.*", "dszwork.log", true},
      {"d?z*", "dsz", true},
      {"d?z", "dz", false},
      {"d?z", "dszz", false},
      {"*a*b*", "xxaxxbxx", true},
      {"*a*b", "xxaxxbxxc", false},
      {"**", "", true},
      {"*x", "*ax", true},
      // Only a to z fold; bytes from 80h up must match exactly.
      {"\xc4*", "\xe4x", false},
      // "*.*" is every file, as on DOS, also one without a dot.
      {"*.*", "README", true},
      {"*.*", "a.b", true},
      {"read*.*", "readme", true},
      {"read*.*", "rexd", false},
      {"*x.*", "a.bx", false},  // only a name without a dot may leave out ".*"
      // Names starting with a dot are hidden from a pattern that does not.
      {"*", ".profile", false},
      {"*.*", ".profile", false},
      {".*", ".profile", true},
      {"?profile", ".profile", false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(matches_wildcard(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
  }
}

TEST(HasWildcards, FindsStarAndQuestionMark) {
  EXPECT_TRUE(has_wildcards("*.log"));
  EXPECT_TRUE(has_wildcards("a?c"));
  EXPECT_FALSE(has_wildcards("@QUENTRA.LST"));
}

}  // namespace
}  // namespace interpreter
