// What the fuzz targets share: a property that does not hold stops the run
// with its name, so that libFuzzer keeps the input that broke it, and the
// targets that work with files do so in a directory of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text.h"

namespace fuzz {

// Aborts with the property's name when it does not hold.
void require(bool holds, const char* property);

// The first call makes a fresh directory current; it goes at exit.
void enter_scratch_directory();

// The input as bytes.
inline std::string bytes_of(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The text cut at each `separator`: one piece more than there are of them.
std::vector<std::string> pieces_of(const std::string& text, char separator);

// The lines of a text file as the platform's reader gives them.
std::vector<platform::Text> lines_of(const platform::Text& name);

}  // namespace fuzz
