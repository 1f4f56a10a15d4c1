#include "dsz/path_names.h"

#include <vector>

namespace dsz {

std::string joined_path(const std::string& directory, const std::string& name) {
  if (!name.empty() && name.front() == '/') {
    return name;
  }
  if (directory.empty() || directory.back() == '/') {
    return directory + name;
  }
  return directory + "/" + name;
}

std::string last_component(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

std::string normal_path(const std::string& path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string> kept;
  // Set when the path ends in a directory named without a last name ("a/",
  // "a/.", "a/b/.."); such a path keeps its closing "/".
  bool directory_ending = !path.empty() && path.back() == '/';
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) {
      slash = path.size();
    }
    const std::string name = path.substr(start, slash - start);
    start = slash + 1;
    if (name.empty()) {
      continue;
    }
    if (name == ".") {
      directory_ending = true;
    } else if (name == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
      directory_ending = true;
    } else if (name == ".." && absolute) {
      directory_ending = true;  // nothing lies above the root
    } else {
      kept.push_back(name);
      directory_ending = slash < path.size();
    }
  }
  if (kept.empty()) {
    return absolute ? "/" : path.empty() ? "" : ".";
  }
  std::string normal = absolute ? "/" : "";
  for (const std::string& name : kept) {
    normal += name + "/";
  }
  if (!directory_ending || kept.back() == "..") {
    normal.pop_back();
  }
  return normal;
}

}  // namespace dsz
