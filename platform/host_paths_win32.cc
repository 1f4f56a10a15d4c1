#include "platform/host_paths.h"

namespace platform {

Text host_separator() {
  return "\\";
}

// Windows takes "/" too, but the host compares and shows paths with "\".
Text host_foreign_separators() {
  return "/";
}

}  // namespace platform
