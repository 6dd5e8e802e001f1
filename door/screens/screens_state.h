// State of the door's screens, held in the task object.
#pragma once

namespace qb {

struct ScreensState {};

}  // namespace qb
