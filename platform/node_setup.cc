#include "platform/node_setup.h"

#include <filesystem>
#include <system_error>

#include "platform/file_names.h"

namespace platform {

bool same_directory(const Text& a, const Text& b) {
  std::error_code error;
  return std::filesystem::is_directory(resolve_existing_name(a), error) &&
         std::filesystem::equivalent(resolve_existing_name(a), resolve_existing_name(b), error);
}

bool file_present(const Text& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(resolve_existing_name(name), error);
}

}  // namespace platform
