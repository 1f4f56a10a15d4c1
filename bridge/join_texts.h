// Concatenation of several texts, each step under the text length limit.
#pragma once

#include <initializer_list>

#include "platform/text.h"

namespace bridge {

inline platform::Text join_texts(std::initializer_list<platform::Text> parts,
                                 platform::Where where = platform::Where::current()) {
  platform::Text joined;
  for (const platform::Text& part : parts) {
    joined = platform::text_concat(joined, part, where);
  }
  return joined;
}

}  // namespace bridge
