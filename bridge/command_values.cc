#include "bridge/command_values.h"

#include <string_view>

#include "platform/failure.h"

namespace bridge {
namespace {

// DOS's own, then what a POSIX shell given as COMSPEC would act on.
constexpr std::string_view kInterpreterBytes = "\"%&<>^|;$`";

}  // namespace

bool is_plain_value(const platform::Text& value) {
  for (const char c : value) {
    if (static_cast<unsigned char>(c) < 0x20 ||
        kInterpreterBytes.find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

void require_plain_values(std::initializer_list<platform::Text> values, platform::Where where) {
  for (const platform::Text& value : values) {
    if (!is_plain_value(value)) {
      platform::raise_failure(platform::FailureCode::kIllegalFunctionCall, where);
    }
  }
}

}  // namespace bridge
