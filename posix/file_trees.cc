// The services of files.h that walk or rewrite whole trees and paths, kept
// apart from file_system.cc: std::filesystem brings the locale machinery of
// the C++ library with it, and a program that needs none of these then does
// not link it (fewer relocations at each start).
#include "posix/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>

namespace posix {
namespace {

namespace fs = std::filesystem;

// Tried before a fresh directory is given up as having no free name.
constexpr int kFreshNameAttempts = 100;
constexpr unsigned kFreshNameRange = 1000000;

}  // namespace

FreshDirectory make_fresh_directory(const std::string& prefix) {
  std::random_device seed;
  std::mt19937 random(seed());
  FreshDirectory made;
  for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
    const std::string path = prefix + std::to_string(random() % kFreshNameRange);
    if (mkdir(path.c_str(), 0700) == 0) {
      return {path, 0};
    }
    made.system_error = errno;
    if (made.system_error != EEXIST) {
      break;
    }
  }
  return made;
}

std::vector<std::string> directories_named(const std::string& directory,
                                           const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::directory_iterator walk(directory, error), end; !error && walk != end;
       walk.increment(error)) {
    const std::string name = walk->path().filename().string();
    if (name.starts_with(prefix) && walk->is_directory(error) && !walk->is_symlink(error)) {
      found.push_back(name);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

int remove_tree(const std::string& path) {
  std::error_code error;
  fs::remove_all(path, error);
  return error.value();
}

Result<std::vector<std::string>> files_in_tree(const std::string& directory) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::recursive_directory_iterator walk(directory, error), end; !error && walk != end;
       walk.increment(error)) {
    if (walk->is_regular_file(error)) {
      found.push_back(walk->path().lexically_relative(directory));
    }
  }
  std::sort(found.begin(), found.end());
  return {{found.begin(), found.end()}, error.value()};
}

}  // namespace posix
