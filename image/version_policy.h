#pragma once
// The version policy of an update run: asks before a downgrade or an image
// without version, then programs the device. Clears proceedFlag when
// programming is declined or fails.
#include "device/update_job.h"

namespace tavrix {

void applyVersionPolicy(UpdateJob& job);

}  // namespace tavrix
