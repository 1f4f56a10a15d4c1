/*
 * Drains one shared list from the front and checks it afresh after each action, so an action
 * registered by a running one still runs in the same call.
 */
#include "platform/end_actions.h"

#include <vector>

namespace platform {
namespace {

std::vector<void (*)()>& end_actions() {
  // Built on first use, so registering works even during static initialization.
  static std::vector<void (*)()> actions;
  return actions;
}

}  // namespace

void add_end_action(void (*action)()) {
  end_actions().push_back(action);
}

void run_end_actions(void (*on_failure)(const Failure&)) {
  auto& actions = end_actions();
  while (!actions.empty()) {
    const auto action = actions.front();
    actions.erase(actions.begin());
    try {
      action();
    } catch (const Failure& failure) {
      if (on_failure != nullptr) {
        on_failure(failure);
      }
    }
  }
}

}  // namespace platform
