// Texts, 16-bit integers and the number conversions of the bridge.
//
// A Text is a byte string of at most 32767 bytes; positions count from 1.
// Slices are forgiving at the end and strict at the start: a count that reaches
// past the end is cut short, a negative count or a start below 1 fails with 5.
//
// The runtime's rule: a failure raises Failure (platform/failure.h).
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

namespace platform {

using Text = std::string;
using Integer = std::int16_t;

inline constexpr std::size_t kMaxTextLength = 32767;

// Every operation that can fail takes the location of its call, so that a
// failure report names the caller's code, not the platform's.
using Where = std::source_location;

Integer text_length(const Text& t);
Text text_concat(const Text& a, const Text& b, Where where = Where::current());
bool text_equal(const Text& a, const Text& b);
Text text_left(const Text& t, Integer n, Where where = Where::current());
Text text_right(const Text& t, Integer n, Where where = Where::current());
Text text_mid(const Text& t, Integer start, Integer count, Where where = Where::current());
Integer text_find(const Text& t, const Text& pattern);
Integer text_find_from(Integer start, const Text& t, const Text& pattern,
                       Where where = Where::current());

// Integer arithmetic of the bridge's work values: a result outside
// -32768..32767 fails with 6 "Overflow".
Integer integer_from(long value, Where where = Where::current());

// A double stored into a single: round to nearest, ties to even; beyond the
// largest single fails with 6.
float single_from_double(double x, Where where = Where::current());

double number_from_text(const Text& t, Where where = Where::current());
Text number_to_text(float x);
Integer round_to_integer(float x, Where where = Where::current());

}  // namespace platform
