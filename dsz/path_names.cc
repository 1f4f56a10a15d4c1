/*
 * Joins and splits paths by their slashes alone.
 */
#include "dsz/path_names.h"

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
  // Without a slash, npos + 1 wraps to 0 and the whole path is returned.
  return path.substr(path.rfind('/') + 1);
}

}  // namespace dsz
