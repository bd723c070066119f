#pragma once
// Where each platform keeps the station's accepted image for its units
// (shared_image_posix.cpp, shared_image_win32.cpp).
#include <string>

namespace tavrix {

// Keeps text unchangeable for the units; false with a reason when it cannot.
bool keepImageForUnits(const std::string& text, std::string& reason);

}  // namespace tavrix
