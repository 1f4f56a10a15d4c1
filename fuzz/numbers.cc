// The number conversions: any text reads as a number or fails with a code,
// and a number printed reads back as itself to the printed digits.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fuzz/fuzz_support.h"
#include "platform/failure.h"
#include "platform/text.h"

namespace {

// Seven significant digits, rounded half up, read back as the nearest
// single: not always the same single (1E+28 reads as 9.999999E+27), but
// within the rounding, and exactly so for whole numbers of seven digits.
void print_and_read_back(float x) {
  const platform::Text printed = platform::number_to_text(x);
  fuzz::require(printed[0] == ' ' || printed[0] == '-', "a number prints with its sign place");
  const float back = platform::single_from_double(platform::number_from_text(printed));
  if (x == std::trunc(x) && std::fabs(x) < 1e7F) {
    fuzz::require(back == x, "a whole number of seven digits reads back exactly");
  }
  if (std::fabs(x) >= std::numeric_limits<float>::min()) {
    fuzz::require(std::fabs(back - x) <= 6e-7 * std::fabs(x), "a number reads back near itself");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::Text text = fuzz::bytes_of(data, size);
  try {
    const double read = platform::number_from_text(text);
    fuzz::require(std::isfinite(read), "a text reads as a finite number");
    print_and_read_back(platform::single_from_double(read));
  } catch (const platform::Failure& failure) {
    const auto code = failure.code;
    fuzz::require(
        code == platform::FailureCode::kOverflow || code == platform::FailureCode::kTypeMismatch,
        "a text that is no number fails with 6 or 13");
  }

  if (size >= sizeof(float)) {
    float x = 0;
    std::memcpy(&x, data, sizeof x);
    if (std::isfinite(x)) {
      print_and_read_back(x);
    }
  }
  if (size >= 2) {
    // A 16-bit pattern in hexadecimal reads as its two's complement value.
    const auto bits = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    const char* digits = "0123456789ABCDEF";
    platform::Text hex = "&H";
    for (int shift = 12; shift >= 0; shift -= 4) {
      hex += digits[(bits >> shift) & 0xF];
    }
    const auto expected = static_cast<std::int16_t>(bits);
    fuzz::require(platform::number_from_text(hex) == expected, "&H reads 16 bits signed");
  }
  return 0;
}
