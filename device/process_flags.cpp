#include "device/process_flags.h"

namespace tavrix {

uint8_t proceedFlag = 0;
uint8_t applicationModeFlag = 0;

}  // namespace tavrix
