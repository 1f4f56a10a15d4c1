#include "bridge/command_values.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/failure.h"
#include "platform/host_paths.h"

namespace bridge {
namespace {

// POSIX, where COMSPEC may name a POSIX shell and DSZ is the project's dsz.
bool on_posix() {
  return platform::host_separator() == "/";
}

constexpr ValuePlace kAllPlaces[] = {ValuePlace::kSetting, ValuePlace::kDszWord,
                                     ValuePlace::kAppendedFile};

TEST(ValueRefusal, RefusesWhatTheInterpreterWouldActOn) {
  const std::string plain[] = {
      "", "2400", "C:\\UPLOAD\\", "/srv/bbs/upload/  ", "SYS.LOG", "\x7f", "\xe9t\xe9", "-Z",
  };
  for (const std::string& value : plain) {
    SCOPED_TRACE(value);
    for (const ValuePlace place : kAllPlaces) {
      EXPECT_EQ(value_refusal(value, place), "");
    }
  }
  const std::string refused[] = {
      "\"C:\\UP\\\"", "100%",      "A&B",    "IN<X",    "OUT>X",
      "A^B",          "A|B",       "TAB\tX", "LINE\nX", std::string("NUL\0X", 5),
      "\x1f",         "port \x1b",
  };
  for (const std::string& value : refused) {
    SCOPED_TRACE(value);
    for (const ValuePlace place : kAllPlaces) {
      EXPECT_NE(value_refusal(value, place), "");
    }
  }
  // A POSIX shell given as COMSPEC acts on these; cmd.exe does not, and
  // Windows paths hold them (\\SERVER\C$\UPLOAD\, an administrative share).
  const std::string for_a_shell[] = {"$(id)", "${HOME}", "`id`", "\\\\SERVER\\C$\\UPLOAD\\"};
  for (const std::string& value : for_a_shell) {
    SCOPED_TRACE(value);
    for (const ValuePlace place : kAllPlaces) {
      EXPECT_EQ(value_refusal(value, place).empty(), !on_posix());
    }
  }
  EXPECT_EQ(value_refusal("A|B", ValuePlace::kDszWord), "holds |, which the interpreter acts on");
  EXPECT_EQ(value_refusal("A\tB", ValuePlace::kDszWord), "holds a control byte");
}

// Blanks inside a value need quotes: the interpreters read them, so does the
// project's dsz; a DOS DSZ ends a word at every blank.
TEST(ValueRefusal, ABlankInsideIsCarriedWhereQuotesAreRead) {
  for (const std::string value : {"up load/", "/srv/my log/SYSTEM.LOG", "  a b  "}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(value_refusal(value, ValuePlace::kAppendedFile), "");
    EXPECT_EQ(value_refusal(value, ValuePlace::kDszWord),
              on_posix() ? "" : "holds a blank, at which DSZ ends a word");
  }
  // Around the value blanks need nothing.
  EXPECT_EQ(value_refusal("  UPLOAD\\    ", ValuePlace::kDszWord), "");
  // Inside quotes a last "\" would keep a POSIX shell's quote open.
  EXPECT_EQ(value_refusal("my log\\ ", ValuePlace::kAppendedFile),
            "holds a blank and ends with \\, which would end its quotes");
}

TEST(PlacedValue, NeedlessFormsLeaveTheValueAsItIs) {
  const std::string unchanged[] = {"", "C:\\UPLOAD\\", "UPLOAD/  ", "   ", "  UPLOAD/ ", "a-b"};
  for (const std::string& value : unchanged) {
    SCOPED_TRACE(value);
    for (const ValuePlace place : kAllPlaces) {
      EXPECT_EQ(placed_value(value, place), value);
    }
  }
}

TEST(PlacedValue, ADszWordNeverReadsAsAnOptionAndBlanksGoBetweenQuotes) {
  const std::string dot = "." + platform::host_separator();
  const struct {
    std::string value;
    ValuePlace place;
    std::string placed;
  } cases[] = {
      {"-Z", ValuePlace::kDszWord, dot + "-Z"},
      {"-m/", ValuePlace::kDszWord, dot + "-m/"},
      {"  -Z  ", ValuePlace::kDszWord, "  " + dot + "-Z  "},
      // A redirection's file is never an option.
      {"-Z", ValuePlace::kAppendedFile, "-Z"},
      {"-1", ValuePlace::kSetting, "-1"},
      {"up load/", ValuePlace::kDszWord, "\"up load/\""},
      {"up load/   ", ValuePlace::kDszWord, "\"up load/\"   "},
      {" my log/SYSTEM.LOG", ValuePlace::kAppendedFile, " \"my log/SYSTEM.LOG\""},
      {"-a b", ValuePlace::kDszWord, "\"" + dot + "-a b\""},
      // Doubled before the closing quote, the backslashes stay as they are
      // for comshell's words, dsz's and a POSIX shell's.
      {"up load\\", ValuePlace::kDszWord, "\"up load\\\\\""},
      {"up\\ load\\\\", ValuePlace::kDszWord, "\"up\\ load\\\\\\\\\""},
      {"up load\\x", ValuePlace::kDszWord, "\"up load\\x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(placed_value(c.value, c.place), c.placed);
  }
}

TEST(RequireCarriedValues, FailsWithIllegalFunctionCallOnTheFirstRefusedValue) {
  const std::string port = "port 1";
  const std::string baud = "2400";
  const std::string directory = "C:\\UP\\";
  const std::string piped = "C:\\UP\\|del *.*";
  EXPECT_NO_THROW(require_carried_values({{"port", port, ValuePlace::kSetting},
                                          {"baud", baud, ValuePlace::kSetting},
                                          {"dir", directory, ValuePlace::kDszWord}},
                                         false));
  try {
    require_carried_values({{"port", port, ValuePlace::kSetting},
                            {"baud", baud, ValuePlace::kSetting},
                            {"dir", piped, ValuePlace::kDszWord}},
                           false);
    ADD_FAILURE() << "no failure";
  } catch (const platform::Failure& failure) {
    EXPECT_EQ(failure.code, platform::FailureCode::kIllegalFunctionCall);
  }
}

}  // namespace
}  // namespace bridge
