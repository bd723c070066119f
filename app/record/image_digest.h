#pragma once
// The SHA-256 of an image's bytes, as sha256sum prints it, so that a
// record's image can be checked against a file by anyone.
#include <string>
#include <string_view>

namespace tavrix {

// Lower-case hex; false with why when this build or the library cannot.
bool imageSha256(std::string_view bytes, std::string& hex, std::string& why);

}  // namespace tavrix
