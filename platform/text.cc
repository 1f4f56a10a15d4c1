#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/failure.h"

namespace platform {

Integer text_length(const Text& t) {
  return static_cast<Integer>(t.size());
}

Text text_concat(const Text& a, const Text& b, Where where) {
  if (a.size() + b.size() > kMaxTextLength) {
    raise_failure(FailureCode::kIllegalFunctionCall, where);
  }
  return a + b;
}

bool text_equal(const Text& a, const Text& b) {
  return a == b;
}

Text text_left(const Text& t, Integer n, Where where) {
  if (n < 0) {
    raise_failure(FailureCode::kIllegalFunctionCall, where);
  }
  return t.substr(0, static_cast<std::size_t>(n));
}

Text text_right(const Text& t, Integer n, Where where) {
  if (n < 0) {
    raise_failure(FailureCode::kIllegalFunctionCall, where);
  }
  const std::size_t count = std::min(t.size(), static_cast<std::size_t>(n));
  return t.substr(t.size() - count);
}

Text text_mid(const Text& t, Integer start, Integer count, Where where) {
  if (count < 0 || start < 1) {
    raise_failure(FailureCode::kIllegalFunctionCall, where);
  }
  const auto first = static_cast<std::size_t>(start - 1);
  if (first >= t.size()) {
    return Text();
  }
  return t.substr(first, static_cast<std::size_t>(count));
}

Integer text_find(const Text& t, const Text& pattern) {
  return text_find_from(1, t, pattern);
}

Integer text_find_from(Integer start, const Text& t, const Text& pattern, Where where) {
  if (start < 1) {
    raise_failure(FailureCode::kIllegalFunctionCall, where);
  }
  const std::size_t length = t.size();
  const auto from = static_cast<std::size_t>(start);
  if (length == 0) {
    return 0;
  }
  if (pattern.empty()) {
    return from <= length ? start : Integer{0};
  }
  const std::size_t found = t.find(pattern, from - 1);
  return found == Text::npos ? Integer{0} : static_cast<Integer>(found + 1);
}

Integer integer_from(long value, Where where) {
  if (value < -32768 || value > 32767) {
    raise_failure(FailureCode::kOverflow, where);
  }
  return static_cast<Integer>(value);
}

float single_from_double(double x, Where where) {
  // Halfway between the largest single and 2^128: from here on the value
  // rounds to infinity.
  constexpr double kFirstBeyondSingle = 0x1.ffffffp+127;
  if (!(std::fabs(x) < kFirstBeyondSingle)) {
    raise_failure(FailureCode::kOverflow, where);
  }
  return static_cast<float>(x);
}

namespace {

// A number read from text stops after this many bytes, counted from the first
// byte after the leading blanks and any base prefix.
constexpr std::size_t kMaxNumberBytes = 255;
// Digits past these do not change the value a text reads as.
constexpr std::size_t kMaxSignificantDigits = 18;
// Far beyond any exponent a double can reach, small enough to add safely.
constexpr long kExponentLimit = 100000;
// Whole numbers up to 2^53 and powers of ten up to 10^22 are exact doubles.
constexpr std::uint64_t kExactInDouble = std::uint64_t{1} << 53;
constexpr long kExactPowers = 22;
constexpr double kPowersOfTen[kExactPowers + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

struct NumberRead {
  double value = 0;
  // At least one digit, no point and no exponent letter: what the type marks
  // "%" and "&" require.
  bool whole = false;
  // Where the byte that may carry a type mark stands in the window.
  std::size_t end = 0;
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The value of c as a digit in base 8 or 16; -1 when it is not one.
int digit_value(char c, int base) {
  int value = base;
  if (is_digit(c)) {
    value = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  }
  return value < base ? value : -1;
}

// The digits after "&", "&H" or "&O". Nothing is skipped among them.
NumberRead read_based(std::string_view window, int base, Where where) {
  constexpr std::uint64_t kBeyond32Bits = std::uint64_t{1} << 32;
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < window.size(); ++i) {
    const int digit = digit_value(window[i], base);
    if (digit < 0) {
      break;
    }
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value >= kBeyond32Bits) {
      raise_failure(FailureCode::kOverflow, where);
    }
  }
  // Two's complement in 16 bits while the value fits them, else in 32.
  double signed_value = static_cast<double>(value);
  if (value < 65536) {
    signed_value = value >= 32768 ? signed_value - 65536.0 : signed_value;
  } else if (value >= (std::uint64_t{1} << 31)) {
    signed_value -= static_cast<double>(kBeyond32Bits);
  }
  return NumberRead{signed_value, i > 0, i};
}

bool is_skipped_in_decimal(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A decimal number; blanks, tabs, line feeds and carriage returns are passed
// over wherever they stand.
NumberRead read_decimal(std::string_view window, Where where) {
  std::size_t i = 0;
  const auto peek = [&]() -> char {
    while (i < window.size() && is_skipped_in_decimal(window[i])) {
      ++i;
    }
    return i < window.size() ? window[i] : '\0';
  };

  bool negative = false;
  if (peek() == '+' || peek() == '-') {
    negative = window[i] == '-';
    ++i;
  }

  std::uint64_t digits = 0;     // the significant digits that count, at most 18
  std::size_t significant = 0;  // how many of them
  long scale = 0;               // the power of ten of the last of them
  bool any_digit = false;
  bool point = false;
  for (char c = peek(); i < window.size(); c = peek()) {
    if (c == '.' && !point) {
      point = true;
    } else if (!is_digit(c)) {
      break;
    } else {
      any_digit = true;
      if (significant == 0 && c == '0') {
        scale -= point ? 1 : 0;  // a leading zero only places the point
      } else if (significant < kMaxSignificantDigits) {
        digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
        ++significant;
        scale -= point ? 1 : 0;
      } else {
        scale += point ? 0 : 1;  // dropped, yet before the point it still scales
      }
    }
    ++i;
  }

  bool exponent_letter = false;
  long exponent = 0;
  const char letter = peek();
  if (letter == 'E' || letter == 'e' || letter == 'D' || letter == 'd') {
    exponent_letter = true;
    ++i;
    bool exponent_negative = false;
    if (peek() == '+' || peek() == '-') {
      exponent_negative = window[i] == '-';
      ++i;
    }
    while (is_digit(peek())) {
      exponent = std::min(exponent * 10 + (window[i] - '0'), kExponentLimit);
      ++i;
    }
    exponent = exponent_negative ? -exponent : exponent;
  }

  NumberRead read{0.0, any_digit && !point && !exponent_letter, i};
  if (significant == 0) {
    return read;  // no digit or only zeros: 0, whatever the sign
  }
  const long power = scale + exponent;
  if (digits <= kExactInDouble && power >= -kExactPowers && power <= kExactPowers) {
    // Both the digits and the power of ten are exact doubles, so one product
    // or quotient rounds to the nearest double, as strtod would: a report
    // reads a count from each of millions of lines.
    const double ten_power = kPowersOfTen[static_cast<std::size_t>(power < 0 ? -power : power)];
    const double magnitude = static_cast<double>(digits);
    read.value = power < 0 ? magnitude / ten_power : magnitude * ten_power;
    read.value = negative ? -read.value : read.value;
    return read;
  }
  // The digits as an integer and a power of ten: strtod rounds that correctly
  // to the nearest double, and it holds no point for the locale to misread.
  std::string decimal = negative ? "-" : "";
  decimal += std::to_string(digits);
  decimal += 'e';
  decimal += std::to_string(power);
  read.value = std::strtod(decimal.c_str(), nullptr);
  if (std::isinf(read.value)) {
    raise_failure(FailureCode::kOverflow, where);
  }
  if (read.value == 0) {
    read.value = 0;  // an underflow reads 0, never -0
  }
  return read;
}

bool is_leading_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

double number_from_text(const Text& t, Where where) {
  std::string_view rest(t);
  while (!rest.empty() && is_leading_blank(rest.front())) {
    rest.remove_prefix(1);
  }

  NumberRead read;
  std::string_view window;
  if (!rest.empty() && rest.front() == '&') {
    int base = 8;
    std::size_t prefix = 1;
    if (rest.size() > 1 && (rest[1] == 'H' || rest[1] == 'h')) {
      base = 16;
      prefix = 2;
    } else if (rest.size() > 1 && (rest[1] == 'O' || rest[1] == 'o')) {
      prefix = 2;
    }
    window = rest.substr(prefix, kMaxNumberBytes);
    read = read_based(window, base, where);
  } else {
    window = rest.substr(0, kMaxNumberBytes);
    read = read_decimal(window, where);
  }

  const char mark = read.end < window.size() ? window[read.end] : '\0';
  if (mark == '%' && !(read.whole && read.value >= -32768 && read.value <= 32767)) {
    raise_failure(FailureCode::kTypeMismatch, where);
  }
  if (mark == '&' && !(read.whole && read.value >= -2147483648.0 && read.value <= 2147483647.0)) {
    raise_failure(FailureCode::kTypeMismatch, where);
  }
  return read.value;
}

Text number_to_text(float x) {
  const Text sign = x < 0 ? "-" : " ";
  if (std::isnan(x)) {
    return " NAN";
  }
  if (std::isinf(x)) {
    return sign + "INF";
  }

  // The exact decimal value of the single, its digits in all and point of
  // them before the point; it is rounded once, half up. Rounding a shorter
  // rendering again would round twice: ...4999 would become ...5.
  std::string all;
  std::size_t point = 0;
  const float absolute = std::fabs(x);
  if (absolute < 0x1p63f && std::trunc(absolute) == absolute) {
    // A whole number is its own exact value (a report writes millions of
    // byte counts). The zeros after it give the rounding its eighth digit.
    all = std::to_string(static_cast<std::uint64_t>(absolute));
    point = all.size();
    all.append(8, '0');
  } else {
    // Every single is a whole multiple of 2^-149, so 149 places after the
    // point hold its exact value.
    char exact[256];
    const auto written =
        std::to_chars(exact, exact + sizeof exact, absolute, std::chars_format::fixed, 149);
    const std::string_view fixed(exact, static_cast<std::size_t>(written.ptr - exact));
    point = fixed.find('.');
    all = std::string(fixed.substr(0, point)) + std::string(fixed.substr(point + 1));
  }

  long digits = 0;  // the rounded significant digits, at most 7 of them
  long e = 0;       // the power of ten of the last of them
  const std::size_t first = all.find_first_not_of('0');
  if (first != std::string::npos) {
    for (std::size_t k = first; k < first + 7; ++k) {
      digits = digits * 10 + (all[k] - '0');
    }
    e = static_cast<long>(point) - static_cast<long>(first + 7);
    if (all[first + 7] >= '5') {
      ++digits;
    }
    // This also strips the zeros a carry out of the seventh digit leaves.
    while (digits % 10 == 0) {
      digits /= 10;
      ++e;
    }
  }

  const std::string d = std::to_string(digits);
  const long n = static_cast<long>(d.size());
  const long p = e + n;
  // Built by appending to the one text: GCC 12 takes `"." + std::string`
  // for an overlapping copy when optimising and warns (-Wrestrict).
  Text text = sign;
  if (p <= 7 && e >= -7) {
    if (p <= 0) {
      text += '.';
      text.append(static_cast<std::size_t>(-p), '0');
      text += d;
    } else if (p < n) {
      text.append(d, 0, static_cast<std::size_t>(p));
      text += '.';
      text.append(d, static_cast<std::size_t>(p));
    } else {
      text += d;
      text.append(static_cast<std::size_t>(p - n), '0');
    }
  } else {
    text += d[0];
    if (n > 1) {
      text += '.';
      text.append(d, 1);
    }
    const long power = p - 1;
    text += power < 0 ? "E-" : "E+";
    const long magnitude = power < 0 ? -power : power;
    text += static_cast<char>('0' + magnitude / 10);
    text += static_cast<char>('0' + magnitude % 10);
  }
  return text;
}

Integer round_to_integer(float x, Where where) {
  const double rounded = std::nearbyint(static_cast<double>(x));
  if (!(rounded >= -32768 && rounded <= 32767)) {
    raise_failure(FailureCode::kOverflow, where);
  }
  return static_cast<Integer>(rounded);
}

}  // namespace platform
