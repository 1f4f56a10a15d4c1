// What differs between the two programs built from the bridge.
#pragma once

#include <string_view>

namespace bridge {

struct VariantProfile {
  std::string_view title_line;
  std::string_view module_name;  // exactly 8 characters, named in failure reports
  std::string_view directory_marker;
  std::string_view batch_list_name;
  // The words between the baud and the batch list or receive directory. When
  // they carry the compression option, it and a blank follow them.
  std::string_view send_words;
  std::string_view receive_words;
  bool transfer_words_carry_option = false;
  std::string_view capture_script_name;
};

}  // namespace bridge
