#include "platform/node_setup.h"

namespace platform {

std::vector<Text> transfer_setup_faults(const Text&, const Text&) {
  return {};
}

}  // namespace platform
