/*
 * Checks convert_separators from two sides: the text it returns, for separators of either kind, an
 * empty set, an empty path and high bytes, and the line number it must leave as it found it.
 */
#include "bridge/convert_separators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/failure.h"
#include "platform/host_paths.h"

namespace bridge {
namespace {

struct Conversion {
  const char* path;
  const char* set;
  const char* converted;
};

TEST(ConvertSeparators, EveryCharacterOfTheSetBecomesTheHostSeparator) {
  const Conversion cases[] = {
      {"C:/UPLOAD/B.ZIP", "/", "C:~UPLOAD~B.ZIP"},
      {"C:\\UPLOAD\\B.ZIP", "\\", "C:~UPLOAD~B.ZIP"},
      {"A/B\\C", "/\\", "A~B~C"},
      {"//", "/", "~~"},
      {"NO-SEPARATOR.ZIP", "/", "NO-SEPARATOR.ZIP"},
      {"C:/UP/B.ZIP", "", "C:/UP/B.ZIP"},
      {"", "/", ""},
      // Bytes of 80h and above, in the path and in the set.
      {"\xE9T\xE9/B", "/", "\xE9T\xE9~B"},
      {"A\xE9"
       "B",
       "\xE9", "A~B"},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(c.path);
    std::string expected = c.converted;  // "~" stands for the host's separator
    // Expected texts are built at run time, so the same table holds whichever separator the host
    // uses.
    std::replace(expected.begin(), expected.end(), '~', platform::host_separator()[0]);
    EXPECT_EQ(convert_separators(c.path, c.set), expected);
  }
}

TEST(ConvertSeparators, GivesTheCallersLineNumberBack) {
  // The conversion sets a line number of its own while it runs, so this value survives only if it
  // is put back.
  platform::set_line_number(6510);
  convert_separators("C:/UP/B.ZIP", "/");
  EXPECT_EQ(platform::line_number(), 6510);
}

}  // namespace
}  // namespace bridge
