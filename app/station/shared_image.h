#pragma once
// A station reads its --image file once: the units write the very bytes the
// station checked and shows, even when the file is replaced meanwhile.
// They get them in a sealed memory file they inherit, which nobody can
// change.
#include <cstdio>
#include <string>

namespace tavrix {

// Reads FILE once and checks it as --image does, makes it the station's
// image, and keeps the accepted text for the units. False, with the
// refusal ("FILE: refused: reason", as for a single update), when it is
// refused or cannot be kept.
bool chooseStationImageFile(const std::string& file, std::string& refusal);

// The SHA-256 of the station's image as sha256sum prints it: of the
// --image file's bytes as read, else of the built-in image's text; empty
// when this build cannot tell.
std::string stationImageSha256();

// The --image argument that gives a unit the kept text.
std::string unitImageArgument();

// For its parts per platform (shared_image_posix.cpp, shared_image_win32.cpp).

// Keeps text unchangeable for the units; false with a reason when it cannot.
bool keepImageForUnits(const std::string& text, std::string& reason);

}  // namespace tavrix
