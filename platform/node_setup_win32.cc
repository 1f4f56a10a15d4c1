#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "dos/file_names.h"
#include "platform/node_setup.h"

namespace platform {
namespace {

// CreateProcess starts an executable image only, whatever the name's
// extension: one begins with the "MZ" of its header.
bool is_program(const Text& name) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(name, error)) {
    return false;
  }
  std::ifstream file(name, std::ios::binary);
  std::array<char, 2> start{};
  return file.read(start.data(), start.size()) && start[0] == 'M' && start[1] == 'Z';
}

}  // namespace

std::vector<SetupLine> transfer_setup(const Text& interpreter, const Text&) {
  if (is_program(interpreter)) {
    return {};
  }
  return {{"The interpreter " + interpreter +
           " (COMSPEC) is not a program that can be started: set COMSPEC to the system's "
           "cmd.exe."}};
}

bool same_directory(const Text& a, const Text& b) {
  // By their canonical names, which keep the case they were written in: a
  // directory's file identity cannot be had on every Windows, and its
  // names do not tell case apart.
  std::error_code error;
  const std::filesystem::path first =
      std::filesystem::canonical(dos::resolve_existing_name(a), error);
  if (error || !std::filesystem::is_directory(first, error)) {
    return false;
  }
  const std::filesystem::path second =
      std::filesystem::canonical(dos::resolve_existing_name(b), error);
  return !error && dos::names_equal_ignoring_case(first.string(), second.string());
}

bool names_file_here(const Text& name, const Text& file) {
  const std::filesystem::path path(name);
  const std::filesystem::path directory = path.parent_path();
  return dos::names_equal_ignoring_case(path.filename().string(), file) &&
         (directory.empty() || same_directory(directory.string(), "."));
}

bool file_present(const Text& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(dos::resolve_existing_name(name), error);
}

PathKind path_kind(const Text& name) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(name, error);
  if (!std::filesystem::exists(status)) {
    return PathKind::kMissing;
  }
  return std::filesystem::is_directory(status) ? PathKind::kDirectory : PathKind::kOther;
}

Text full_path(const Text& name) {
  std::error_code error;
  if (name == ".") {
    Text here = std::filesystem::current_path(error).string();
    return error || here.ends_with('\\') ? here : here + '\\';
  }
  const std::filesystem::path full = std::filesystem::absolute(name, error);
  return error ? name : full.string();
}

bool writable_by_others(const Text&) {
  return false;
}

bool work_log_kept_without_dszlog() {
  return false;
}

}  // namespace platform
