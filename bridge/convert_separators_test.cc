#include "bridge/convert_separators.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/failure.h"
#include "platform/host_paths.h"

namespace bridge {
namespace {

// "~" stands for the host's separator in the expected texts.
std::string with_host_separator(std::string text) {
  for (char& c : text) {
    if (c == '~') {
      c = platform::host_separator()[0];
    }
  }
  return text;
}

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
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(convert_separators(c.path, c.set), with_host_separator(c.converted));
  }
}

TEST(ConvertSeparators, GivesTheCallersLineNumberBack) {
  platform::set_line_number(6510);
  convert_separators("C:/UP/B.ZIP", "/");
  EXPECT_EQ(platform::line_number(), 6510);
}

}  // namespace
}  // namespace bridge
