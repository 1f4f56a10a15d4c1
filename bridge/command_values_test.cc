/*
 * Pins down which bytes is_plain_value refuses, and that require_plain_values turns one refused
 * value among plain ones into failure 5.
 */
#include "bridge/command_values.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/failure.h"

namespace bridge {
namespace {

TEST(IsPlainValue, RefusesWhatTheInterpreterWouldActOn) {
  // The bytes 7Fh and E9h are plain: only values below 20h count as control bytes, compared
  // unsigned.
  const std::string plain[] = {
      "", "2400", "port 1", "C:\\UPLOAD\\", "/srv/bbs/upload/  ", "SYS.LOG", "\x7f", "\xe9t\xe9",
  };
  for (const std::string& value : plain) {
    SCOPED_TRACE(value);
    EXPECT_TRUE(is_plain_value(value));
  }
  // The NUL case gives its length, since a plain literal would end at "NUL" and be accepted.
  const std::string refused[] = {
      "\"C:\\UP\\\"",
      "100%",
      "A&B",
      "IN<X",
      "OUT>X",
      "A^B",
      "A|B",
      "TAB\tX",
      "LINE\nX",
      std::string("NUL\0X", 5),
      "\x1f",
      "port \x1b",
      "UPLOAD/;touch X;",
      "$(id)",
      "${HOME}",
      "`id`",
  };
  for (const std::string& value : refused) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(is_plain_value(value));
  }
}

TEST(RequirePlainValues, FailsWithIllegalFunctionCallOnTheFirstRefusedValue) {
  EXPECT_NO_THROW(require_plain_values({"port 1", "2400", "C:\\UP\\"}));
  try {
    require_plain_values({"port 1", "2400", "C:\\UP\\|del *.*"});
    ADD_FAILURE() << "no failure";
  } catch (const platform::Failure& failure) {
    EXPECT_EQ(failure.code, platform::FailureCode::kIllegalFunctionCall);
  }
}

}  // namespace
}  // namespace bridge
