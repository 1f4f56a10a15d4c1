// What must be done at every end of the program (files written out), kept
// apart from the run sequence so that any part of the runtime may register
// it. A failure inside an action is a Failure (failure.h).
#pragma once

#include "platform/failure.h"

namespace platform {

// Actions run at every end, in the order registered.
void add_end_action(void (*action)());

// Each action is taken off the list before it runs, so an action that fails
// cannot run twice when the end it causes runs the list again. A failure
// inside an action is handed to on_failure (or dropped when it is null)
// and the remaining actions still run.
void run_end_actions(void (*on_failure)(const Failure&));

}  // namespace platform
