// The bytes of DOS text and of the console that every program writes and
// reads alike, on every system. Constants only, so that any layer may
// include this header.
#pragma once

#include <string_view>

namespace dos {

// Ends a line of DOS text and a line on the console: carriage return, line
// feed.
inline constexpr std::string_view kLineEnd = "\r\n";

// Ends a DOS text file: what follows it is not read.
inline constexpr char kEndMarker = '\x1A';

// Clears an ANSI console and puts the cursor at its top left.
inline constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";

}  // namespace dos
