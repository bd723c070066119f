#pragma once
// The two process-wide one-byte flags. Only the run's thread touches them,
// and only one run is active at a time.
#include <cstdint>

namespace tavrix {

// 1 while the run may go on; the run tests it for exactly 1.
extern uint8_t proceedFlag;
// Set by openDevice when it selected a device through the application
// serial list; read by discovery right after the open.
extern uint8_t applicationModeFlag;

}  // namespace tavrix
