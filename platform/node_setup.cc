#include "platform/node_setup.h"

#include <filesystem>
#include <system_error>

#include "platform/file_names.h"

namespace platform {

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

}  // namespace platform
