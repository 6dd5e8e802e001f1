// State of the door's screens, held in the task object.
#pragma once

#include "door/screens/notify_list.h"

namespace qb {

struct ScreensState {
  // The selection screen's list; it stays in memory after the screen is left and is read by
  // the page requests.
  NotifyList notify;
};

}  // namespace qb
