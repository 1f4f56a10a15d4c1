#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/directory.h"
#include "platform/test_support.h"

namespace fuzz {

void require(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
  }
}

void enter_scratch_directory() {
  static const platform::TestDirectory directory;
  static const bool entered = platform::change_directory(directory.path().string()) == 0;
  if (!entered) {
    throw std::runtime_error("cannot enter " + directory.path().string());
  }
}

}  // namespace fuzz
