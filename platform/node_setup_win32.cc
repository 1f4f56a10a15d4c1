#include <filesystem>
#include <system_error>

#include "platform/file_names.h"
#include "platform/node_setup.h"

namespace platform {

std::vector<Text> transfer_setup_faults(const Text&, const Text&) {
  return {};
}

bool same_directory(const Text& a, const Text& b) {
  // By their canonical names: a directory's file identity cannot be had on
  // every Windows.
  std::error_code error;
  const std::filesystem::path first = std::filesystem::canonical(resolve_existing_name(a), error);
  if (error || !std::filesystem::is_directory(first, error)) {
    return false;
  }
  const std::filesystem::path second = std::filesystem::canonical(resolve_existing_name(b), error);
  return !error && first == second;
}

bool file_present(const Text& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(resolve_existing_name(name), error);
}

}  // namespace platform
