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
