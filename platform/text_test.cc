/*
 * Pins down the slicing, search, comparison, joining and number conversion of platform texts at
 * their limits. Cases mostly sit in tables: a loop runs each row and compares the result exactly,
 * with the input added to the message. Rows that must fail go through expect_failures instead,
 * which hands the call a place and checks that the failure carries both the right code and that
 * place. The last test chains three conversions, from number to text and back, and is the one that
 * allows a tolerance.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace platform {
namespace {

// In these tables k5 answers a bad argument or a join that is too long, k6 a number outside the
// range of its target, and k13 a number that does not suit the type mark written after it.
constexpr FailureCode k5 = FailureCode::kIllegalFunctionCall;
constexpr FailureCode k6 = FailureCode::kOverflow;
constexpr FailureCode k13 = FailureCode::kTypeMismatch;

// Builds texts long enough to reach the limits: 32767 bytes for a join, 255 bytes for reading a
// number.
Text bytes(std::size_t count, char byte = 'x') {
  return Text(count, byte);
}

// One call that must fail. The lambda has to pass its Where on to the function under test, since
// expect_failures compares the reported place with the one it handed in.
struct FailingCall {
  Text call;
  // Whatever the function returns is dropped: coming back at all already counts as a test failure.
  std::function<void(Where)> run;
  FailureCode code;
};

// Every failure is raised at the place the caller named, so the report points
// at the logic that computed the bad argument.
void expect_failures(const std::vector<FailingCall>& cases) {
  for (const FailingCall& c : cases) {
    // Names the row in each message raised during this pass, since the checks below share the same
    // lines for all rows.
    SCOPED_TRACE(c.call);
    // Taken here and not inside the lambda, so a failure that names the lambda's line, or a line
    // within the called function, does not match.
    const Where here = Where::current();
    try {
      c.run(here);
      // Does not end the test, so the remaining rows still run.
      ADD_FAILURE() << "returned instead of failing";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code, c.code);
      // Unit and position are checked separately: the right position in the wrong unit is still a
      // wrong place.
      EXPECT_EQ(failure.location.unit, code_location(here).unit);
      EXPECT_EQ(failure.location.position, code_location(here).position);
    }
  }
}

// Positions count from 1. A count that reaches past the end is cut, so mid(ABCDE, 4, 10) gives the
// two bytes at 4 and 5, and a start past the end gives an empty text, not a failure.
TEST(TextSlicing, CutsShortAtTheEnd) {
  struct Case {
    const char* call;
    // Taking no arguments lets one table hold calls to three functions with different parameters.
    std::function<Text()> run;
    Text expected;
  };
  // The rows with 32767 guard the arithmetic: start plus count, 32767 + 5 = 32772, does not fit 16
  // bits and would turn negative if it wrapped. The row with a NUL gives its lengths explicitly,
  // because a plain literal would end at that byte.
  const Case cases[] = {
      {"mid(ABCDE, 2, 3)", [] { return text_mid("ABCDE", 2, 3); }, "BCD"},
      {"mid(ABCDE, 4, 10)", [] { return text_mid("ABCDE", 4, 10); }, "DE"},
      {"mid(ABCDE, 5, 1)", [] { return text_mid("ABCDE", 5, 1); }, "E"},
      {"mid(ABCDE, 6, 1)", [] { return text_mid("ABCDE", 6, 1); }, ""},
      {"mid(ABCDE, 9, 0)", [] { return text_mid("ABCDE", 9, 0); }, ""},
      {"mid(ABCDE, 2, 0)", [] { return text_mid("ABCDE", 2, 0); }, ""},
      {"mid((empty), 1, 0)", [] { return text_mid("", 1, 0); }, ""},
      {"mid(ABCDE, 1, 32767)", [] { return text_mid("ABCDE", 1, 32767); }, "ABCDE"},
      {"mid(ABCDE, 32767, 5)", [] { return text_mid("ABCDE", 32767, 5); }, ""},
      {"mid(A NUL B, 2, 2)", [] { return text_mid(Text("A\0B", 3), 2, 2); }, Text("\0B", 2)},
      {"left(ABC, 5)", [] { return text_left("ABC", 5); }, "ABC"},
      {"left(ABC, 2)", [] { return text_left("ABC", 2); }, "AB"},
      {"left(ABC, 0)", [] { return text_left("ABC", 0); }, ""},
      {"left((empty), 3)", [] { return text_left("", 3); }, ""},
      {"right(PATH.TXT, 3)", [] { return text_right("PATH.TXT", 3); }, "TXT"},
      {"right(AB, 3)", [] { return text_right("AB", 3); }, "AB"},
      {"right(AB, 0)", [] { return text_right("AB", 0); }, ""},
      {"right((empty), 2)", [] { return text_right("", 2); }, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(), c.expected) << c.call;
  }
}

// Bad arguments fail even where the text is empty or the start lies past the end, cases that would
// otherwise give an empty result. The count -32768 has no positive counterpart in 16 bits, so it
// cannot simply be negated.
TEST(TextSlicing, FailsOnANegativeCountOrAStartBelowOne) {
  expect_failures({
      {"mid((empty), 1, -3)", [](Where w) { text_mid("", 1, -3, w); }, k5},
      {"mid(ABC, 0, 1)", [](Where w) { text_mid("ABC", 0, 1, w); }, k5},
      {"mid(ABC, -5, 1)", [](Where w) { text_mid("ABC", -5, 1, w); }, k5},
      {"mid(ABC, 9, -1): the count is judged first", [](Where w) { text_mid("ABC", 9, -1, w); },
       k5},
      {"left(ABC, -1)", [](Where w) { text_left("ABC", -1, w); }, k5},
      {"right(ABC, -1)", [](Where w) { text_right("ABC", -1, w); }, k5},
      {"right((empty), -32768)", [](Where w) { text_right("", -32768, w); }, k5},
  });
}

// The result is a position in the whole text, not one relative to start: BC sought from 3 in
// ABCABC is found at 5. 0 means not found.
TEST(TextSearch, FindsTheFirstOccurrenceAtOrAfterStart) {
  struct Case {
    Integer start;
    Text t;
    Text pattern;
    Integer expected;
  };
  // An empty pattern is found at start itself as long as start lies on a byte of the text: 3 in
  // ABC gives 3, while 4 gives 0, and so does 1 in an empty text. AAB in AAAB needs the search to
  // go back to byte 2 after failing at 1, although two bytes had already matched there.
  const Case cases[] = {
      {1, "ABCABC", "BC", 2},
      {3, "ABCABC", "BC", 5},
      {5, "ABCABC", "BC", 5},
      {6, "ABCABC", "BC", 0},
      {1, "ABCABC", "ABCABC", 1},
      {2, "ABCABC", "ABCABC", 0},
      {1, "ABC", "ABCD", 0},
      {9, "ABC", "A", 0},
      {1, "", " ", 0},
      {1, "", "", 0},
      {5, "", "", 0},
      {2, "ABC", "", 2},
      {3, "ABC", "", 3},
      {4, "ABC", "", 0},
      {1, "abc", "B", 0},
      {1, "AAAB", "AAB", 2},
      {1, Text("A\0B", 3), Text("\0B", 2), 2},
      {1, "\xE9t\xE9", "\xE9", 1},
      {2, "\xE9t\xE9", "\xE9", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_find_from(c.start, c.t, c.pattern), c.expected)
        << "find_from(" << c.start << ", " << c.t << ", " << c.pattern << ")";
    // text_find takes no start and must agree with a search from 1, so these rows check both
    // functions.
    if (c.start == 1) {
      EXPECT_EQ(text_find(c.t, c.pattern), c.expected) << "find(" << c.t << ", " << c.pattern;
    }
  }
}

// The start is judged before anything else can settle the answer: an empty text searched from 1
// gives 0, but from 0 it fails.
TEST(TextSearch, FailsOnAStartBelowOneEvenInAnEmptyText) {
  expect_failures({
      {"find_from(0, ABC, A)", [](Where w) { text_find_from(0, "ABC", "A", w); }, k5},
      {"find_from(0, (empty), (empty))", [](Where w) { text_find_from(0, "", "", w); }, k5},
      {"find_from(-1, ABC, (empty))", [](Where w) { text_find_from(-1, "ABC", "", w); }, k5},
  });
}

TEST(TextCompare, ComparesByteForByteWithoutCaseFolding) {
  struct Case {
    Text a;
    Text b;
    bool equal;
  };
  // Length counts, so a trailing blank or a single NUL makes two texts differ. FF and 7F differ in
  // the top bit alone, which a comparison of seven bits would miss.
  const Case cases[] = {
      {"Send", "Send", true}, {"Send", "SEND", false},    {"Get", "Get ", false},
      {"", "", true},         {"", Text(1, '\0'), false}, {"\xFF", "\x7F", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

// The limit of 32767 bytes is inclusive and applies to the sum, whichever side is the long one.
TEST(TextConcat, JoinsUpToTheLongestText) {
  EXPECT_EQ(text_concat("dsz ", "port 1"), "dsz port 1");
  EXPECT_EQ(text_concat("", ""), "");
  EXPECT_EQ(text_concat(bytes(32766), "y"), bytes(32766) + "y");
  EXPECT_EQ(text_concat("", bytes(32767)), bytes(32767));
  // 16384 + 16383 is exactly 32767, reached here with neither part near the limit.
  EXPECT_EQ(text_length(text_concat(bytes(16384), bytes(16383))), 32767);
  // The sum must be judged in a type wider than 16 bits: 20000 + 20000 wrapped to 16 bits is
  // -25536, which would pass a test for too long. The code is that of a bad argument, not of an
  // overflow.
  expect_failures({
      {"20000 + 20000 bytes", [](Where w) { text_concat(bytes(20000), bytes(20000), w); }, k5},
      {"32767 + 1 bytes", [](Where w) { text_concat(bytes(32767), "y", w); }, k5},
      {"1 + 32767 bytes", [](Where w) { text_concat("y", bytes(32767), w); }, k5},
  });
}

TEST(TextLength, CountsBytes) {
  EXPECT_EQ(text_length(""), 0);
  // NUL bytes count like others, so the length cannot come from a search for a terminator.
  EXPECT_EQ(text_length(Text("\0\0", 2)), 2);
  EXPECT_EQ(text_length(bytes(32767)), 32767);
}

TEST(IntegerFrom, KeepsWorkValuesInSixteenBits) {
  for (const long value : {0L, -1L, 32767L, -32768L}) {
    EXPECT_EQ(integer_from(value), value);
  }
  // Simply cutting to 16 bits would give values that look valid: 65535 would become -1, the
  // largest long -1 and the smallest long 0.
  expect_failures({
      {"32768", [](Where w) { integer_from(32768, w); }, k6},
      {"-32769", [](Where w) { integer_from(-32769, w); }, k6},
      {"65535", [](Where w) { integer_from(65535, w); }, k6},
      {"largest long", [](Where w) { integer_from(std::numeric_limits<long>::max(), w); }, k6},
      {"smallest long", [](Where w) { integer_from(std::numeric_limits<long>::min(), w); }, k6},
  });
}

TEST(SingleFromDouble, RoundsToNearestTiesToEven) {
  // 2^-149, the smallest single above zero; half of it is the tie with zero in the table.
  const float denormal = std::numeric_limits<float>::denorm_min();
  struct Case {
    double x;
    float expected;
  };
  // At 2^24 singles lie 2 apart, so 16777217 is a tie between 16777216 and 16777218 and goes to
  // the even one. At the small end 1.5 times the smallest single ties between one and two of them
  // and goes to two. A value too small to hold becomes 0 without a failure.
  const Case cases[] = {
      {99999999.0, 1e8f},
      {9999999.5, 1e7f},  // a tie: 10000000 is the even neighbour
      {9999998.5, 9999998.0f},
      {16777217.0, 16777216.0f},
      {0.1, 0.1f},
      {-2.5, -2.5f},
      {FLT_MAX, FLT_MAX},
      {-FLT_MAX, -FLT_MAX},
      {0x1.fffffefffffffp+127, FLT_MAX},  // just short of rounding beyond it
      {-0x1.fffffefffffffp+127, -FLT_MAX},
      {1e-50, 0.0f},
      {1e-45, denormal},
      {0x1p-150, 0.0f},  // a tie with zero
      {0x1.8p-149, 2 * denormal},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(single_from_double(c.x), c.expected) << c.x;
  }
  // Halfway between FLT_MAX and 2^128 the tie would go up to 2^128, so overflow begins exactly
  // there. Not a number compares false with both limits, so a check that only asks whether a value
  // is too large lets it through.
  expect_failures({
      {"halfway beyond the largest single", [](Where w) { single_from_double(0x1.ffffffp+127, w); },
       k6},
      {"minus halfway beyond", [](Where w) { single_from_double(-0x1.ffffffp+127, w); }, k6},
      {"1E39", [](Where w) { single_from_double(1e39, w); }, k6},
      {"1E300", [](Where w) { single_from_double(1e300, w); }, k6},
      {"infinity", [](Where w) { single_from_double(std::numeric_limits<double>::infinity(), w); },
       k6},
      {"not a number",
       [](Where w) { single_from_double(std::numeric_limits<double>::quiet_NaN(), w); }, k6},
  });
}

// The range is judged after rounding: 32767.4 becomes 32767 and fits, and -32768.5 ties to the
// even -32768 and fits too.
TEST(RoundToInteger, RoundsTiesToEven) {
  struct Case {
    float x;
    Integer expected;
  };
  const Case cases[] = {
      {2.5f, 2},           {3.5f, 4},         {-2.5f, -2},       {0.5f, 0},
      {-0.5f, 0},          {1.5f, 2},         {2.4f, 2},         {-2.6f, -3},
      {-0.0f, 0},          {32767.0f, 32767}, {32767.4f, 32767}, {-32768.0f, -32768},
      {-32768.5f, -32768}, {12345.0f, 12345},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(round_to_integer(c.x), c.expected) << c.x;
  }
  // 32767.5 ties to the even 32768 and so overflows, unlike its negative counterpart. Infinity and
  // not a number must be refused while still a float, since converting them to an integer type is
  // undefined.
  expect_failures({
      {"32767.5", [](Where w) { round_to_integer(32767.5f, w); }, k6},
      {"32768", [](Where w) { round_to_integer(32768.0f, w); }, k6},
      {"-32768.6", [](Where w) { round_to_integer(-32768.6f, w); }, k6},
      {"1E10", [](Where w) { round_to_integer(1e10f, w); }, k6},
      {"infinity", [](Where w) { round_to_integer(std::numeric_limits<float>::infinity(), w); },
       k6},
      {"not a number",
       [](Where w) { round_to_integer(std::numeric_limits<float>::quiet_NaN(), w); }, k6},
  });
}

// Blanks inside a decimal number are skipped, and reading stops at the first byte that cannot
// continue it. Without digits the value is 0, and an exponent without digits counts as none.
TEST(NumberFromText, ReadsDecimalNumbers) {
  struct Case {
    Text t;
    double expected;
  };
  // "1 E - 2" reads as 1E-2, so 0.01. In "1.5 ,%" the comma ends the number, so the mark behind it
  // is not applied to 1.5. An exponent of twenty nines is beyond 64 bits and must not wrap into a
  // small or positive one, and a zero stays zero whatever its exponent.
  const Case cases[] = {
      {"", 0},
      {"   512", 512},
      {" 12 34", 1234},
      {"- 7", -7},
      {"\t\n 7", 7},
      {"\r5", 5},
      {"1\r2\n3\t4", 1234},
      {"+5", 5},
      {"12AB", 12},
      {"1,234", 1},
      {"1.2.3", 1.2},
      {".", 0},
      {"-", 0},
      {"+", 0},
      {"-abc", 0},
      {"abc", 0},
      {"-0", 0},
      {"-.", 0},
      {".5", 0.5},
      {"5.", 5},
      {"-0.05", -0.05},
      {"1.5E3", 1500},
      {"1d3", 1000},
      {"1e2", 100},
      {"2D-2", 0.02},
      {"1E 2", 100},
      {"1 E - 2", 0.01},
      {"12E", 12},
      {"12E+", 12},
      {"12+3", 12},
      {"12-3", 12},
      {"1E2E3", 100},
      {"0.000001234", 0.000001234},
      {"0000000000000000000000001", 1},
      {"123456789012345678", 123456789012345678.0},
      // Digits and power of ten exact in a double, and the first that are not.
      {"9007199254740992", 9007199254740992.0},
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740995", 9007199254740996.0},
      {"9007199254740993E1", 90071992547409936.0},
      {"1E22", 1e22},
      {"1E23", 1e23},
      {"3E23", 3e23},
      {"7E-23", 7e-23},
      {"9E-23", 9e-23},
      {"5E23", 5e23},
      {"-1.25E-22", -1.25e-22},
      {"1E-23", 1e-23},
      {"0.1", 0.1},
      {"  20000000", 20000000},
      // The 19th digit takes the value past halfway between 1 and the next
      // double: counted, it would round up.
      {"1.000000000000000112", 1.0},
      {"1.000000000000000111022302462515654042363166809082031251", 1.0},
      // The same before the point: the digit is dropped but the magnitude kept.
      {"1180591620717411435000", 0x1p70},
      {"1180591620717411435000.9", 0x1p70},
      {"1.7976931348623157E308", DBL_MAX},
      {"1.7976931348623158E308", DBL_MAX},
      {"1E-400", 0},
      {"-1E-400", 0},
      {"1E-99999999999999999999", 0},
      {"0E99999", 0},
      {"4.9406564584124654E-324", std::numeric_limits<double>::denorm_min()},
      {"3E-324", std::numeric_limits<double>::denorm_min()},
      {"2E-324", 0},
      {"12#", 12},
      {"12!", 12},
      {"1.5#", 1.5},
      {"1E3!", 1000},
      {"12%", 12},
      {"12 %", 12},
      {"32767%", 32767},
      {"-32768%", -32768},
      {"0%", 0},
      {"2147483647&", 2147483647.0},
      {"-2147483648&", -2147483648.0},
      {"1.5 ,%", 1.5},
      {"12$", 12},
  };
  for (const Case& c : cases) {
    const double value = number_from_text(c.t);
    EXPECT_EQ(value, c.expected) << c.t;
    // Minus zero equals zero, so the comparison above cannot see it; the sign bit can. This
    // matters for inputs such as "-0", "-." and "-1E-400".
    EXPECT_FALSE(std::signbit(value) && c.expected == 0) << c.t << " reads minus zero";
  }
}

// H marks hexadecimal; O, or no letter at all, octal. Unlike in decimal numbers, a blank ends the
// digits: "&H1 0" is 1.
TEST(NumberFromText, ReadsBasePrefixedNumbers) {
  struct Case {
    Text t;
    double expected;
  };
  // The value, not the number of digits, picks the width. Up to FFFF it is read as signed 16 bits,
  // so &H8000 is 32768 - 65536 = -32768; above that as signed 32 bits, so &H10000 stays 65536 and
  // &HFFFFFFFF is -1. Leading zeros change nothing.
  const Case cases[] = {
      {"&H1F", 31},
      {"&h1f", 31},
      {"&o17", 15},
      {"&O17", 15},
      {"&17", 15},
      {"&o78", 7},
      {"&8", 0},
      {"&", 0},
      {"&H", 0},
      {"&HG", 0},
      {"&H 1", 0},
      {"&H1 0", 1},
      {"  &H10", 16},
      {"\t\n&H10", 16},  // tabs and line feeds lead as blanks do
      {"&H7FFF", 32767},
      {"&H8000", -32768},
      {"&HFFFF", -1},
      {"&O177777", -1},
      {"&H10000", 65536},
      {"&H7FFFFFFF", 2147483647.0},
      {"&H80000000", -2147483648.0},
      {"&HFFFFFFFF", -1},
      {"&H0000000000FFFF", -1},
      {"&HFFFF%", -1},
      {"&H8000%", -32768},
      {"&H10000&", 65536},
      {"&HFFFFFFFF&", -1},
      {"&H1F%", 31},
      {"&H1F %", 31},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(number_from_text(c.t), c.expected) << c.t;
  }
}

TEST(NumberFromText, StopsAfter255Bytes) {
  struct Case {
    Text t;
    double expected;
  };
  // 1, 253 blanks and 2 make 255 bytes and read as 12; one more blank pushes the 2 out. After a
  // base prefix the count starts at the digits: 254 zeros and a 1 still fit, although the text has
  // 257 bytes.
  const Case cases[] = {
      {"1" + bytes(253, ' ') + "2", 12},
      {"1" + bytes(254, ' ') + "2", 1},
      {bytes(300, ' ') + "7", 7},  // the leading blanks do not count
      {bytes(300, '1'), 1.11111111111111111e254},
      {"&H" + bytes(254, '0') + "1", 1},
      {"&H" + bytes(255, '0') + "1", 0},
      {"1.5" + bytes(252, ' ') + "%", 1.5},  // the mark would be byte 256
  };
  for (const Case& c : cases) {
    // Reports the size, as the texts are mostly long runs of one byte.
    EXPECT_EQ(number_from_text(c.t), c.expected) << c.t.size() << " bytes";
  }
}

// A % or & mark demands a whole number written without point or exponent, within 16 or 32 bits:
// "1E2%" fails although 100 would fit, and so does a mark with no digits before it.
TEST(NumberFromText, FailsOnOverflowAndTypeMismatch) {
  struct Case {
    Text t;
    FailureCode code;
  };
  // In the row of 250 nines with E60 neither part overflows alone, but together they come to about
  // 1E310. &H100000000 and &O40000000000 are both 2^32, the first value past 32 bits.
  const Case cases[] = {
      {"1.5%", k13},
      {"40000%", k13},
      {"32768%", k13},
      {"-32769%", k13},
      {"1E2%", k13},
      {"12E%", k13},
      {"5.%", k13},
      {"%", k13},
      {"-%", k13},
      {"2147483648&", k13},
      {"-2147483649&", k13},
      {"1.0&", k13},
      {"&H10000%", k13},
      {"&H%", k13},
      {"\r&H1F", k13},  // a carriage return is no leading blank: read as decimal
      {"1.5" + bytes(251, ' ') + "%", k13},  // the mark is byte 255
      {"1E400", k6},
      {"-1E400", k6},
      {"1.7976931348623159E308", k6},
      {"1E99999999999999999999", k6},
      {bytes(250, '9') + "E60", k6},
      {"&H100000000", k6},
      {"&O40000000000", k6},
  };
  std::vector<FailingCall> calls;
  for (const Case& c : cases) {
    // The call runs after this loop has ended, so it keeps its own copy of the text. The text also
    // serves as the label.
    calls.push_back({c.t, [t = c.t](Where w) { number_from_text(t, w); }, c.code});
  }
  expect_failures(calls);
}

// A number that is not negative gets a blank where the minus would stand, and no zero is written
// before the point. Plain notation holds while seven digits before the point, or seven after it,
// are enough; otherwise an exponent is written.
TEST(NumberToText, WritesSevenDigitsRoundedHalfUpFromTheExactValue) {
  struct Case {
    float x;
    Text expected;
  };
  // .0123 needs four places and stays plain, but 0.012345678 rounds to .01234568, eight places,
  // and so becomes 1.234568E-02. For 12345665 the dropped digit is exactly 5: half up gives
  // 1.234567, where ties to even would give 1.234566.
  const Case cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {512.0f, " 512"},
      {-3.0f, "-3"},
      {0.5f, " .5"},
      {1.5f, " 1.5"},
      {12.5f, " 12.5"},
      {100.0f, " 100"},
      {1200000.0f, " 1200000"},
      {1234567.0f, " 1234567"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {9999999.5f, " 1E+07"},  // the single nearest is 10000000
      {12345678.0f, " 1.234568E+07"},
      {99999999.0f, " 1E+08"},
      {123456.7f, " 123456.7"},
      {-1234.5678f, "-1234.568"},
      {0.1f, " .1"},
      {0.001f, " .001"},
      {0.0123f, " .0123"},
      {0.0000001f, " .0000001"},
      {0.00000012f, " 1.2E-07"},
      {0.00000015f, " 1.5E-07"},
      {0.00000005f, " 5E-08"},
      {0.012345678f, " 1.234568E-02"},
      // Exactly 0.00999999977648...: the carry from the 8th digit adds one.
      {0.01f, " .01"},
      // Exactly 99999997952: the carry moves the exponent.
      {1e11f, " 1E+11"},
      // Exact halves at the 8th digit go up, also where ties-to-even would not.
      {12345665.0f, " 1.234567E+07"},
      {1234566.5f, " 1234567"},
      // Exactly 1.00484549999237...: below the half, kept down.
      {1.00484549999237060546875f, " 1.004845"},
      // Exactly 1.01077950000762...: above the half, then a trailing zero dropped.
      {1.01077950000762939453125f, " 1.01078"},
      {-32768.0f, "-32768"},
      // Whole numbers below 2^63 and the first above.
      {0x1p24f, " 1.677722E+07"},
      {0x1p62f, " 4.611686E+18"},
      {0x1p63f, " 9.223372E+18"},
      {-0x1p64f, "-1.844674E+19"},
      {FLT_MAX, " 3.402823E+38"},
      {-FLT_MAX, "-3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
      {std::numeric_limits<float>::infinity(), " INF"},
      {-std::numeric_limits<float>::infinity(), "-INF"},
      {std::numeric_limits<float>::quiet_NaN(), " NAN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(number_to_text(c.x), c.expected) << c.x;
  }
}

// What is written of a byte count reads back to within its seven digits.
TEST(NumberToText, ReadsBackToSevenDigits) {
  for (const float x : {0.1f, 123456.7f, 1e-30f, 3.3e38f, -7.25f, 1.00484549999237060546875f}) {
    const Text text = number_to_text(x);
    // Reading gives a double, which must be rounded to a single again before it can be compared
    // with x. The blank in front of a positive number is skipped on the way.
    const float back = single_from_double(number_from_text(text));
    // Seven digits are off by at most half a unit in the last, which relative to x is worst just
    // above a power of ten: 1.0048455 written as 1.004845 is off by about 5E-7. The bound of 1E-6
    // leaves room for the rounding to single as well.
    EXPECT_NEAR(back, x, std::fabs(x) * 1e-6f) << text;
  }
}

}  // namespace
}  // namespace platform
