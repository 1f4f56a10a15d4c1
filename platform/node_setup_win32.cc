#include <filesystem>
#include <system_error>

#include "platform/file_names.h"
#include "platform/node_setup.h"

namespace platform {

std::vector<Text> transfer_setup_faults(const Text&, const Text&) {
  return {};
}

bool file_present(const Text& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(resolve_existing_name(name), error);
}

}  // namespace platform
