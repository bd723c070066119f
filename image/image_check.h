#pragma once
// The image check of an update run: loads the built-in image and makes sure
// it suits the opened device. On failure one warning box, and proceedFlag
// is cleared.
#include <functional>

#include "device/update_job.h"

namespace tavrix {

void checkImage(UpdateJob& job);
// The same with `load` in place of loadStoredImage, so other images can be
// checked; load fills the prepared flashImage and pageMap.
void checkImage(UpdateJob& job, const std::function<bool(UpdateJob&)>& load);

}  // namespace tavrix
