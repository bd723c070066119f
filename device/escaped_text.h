#pragma once
// Text from outside (a device's strings, a system bus's errors) comes in
// bytes that must not drive the terminal nor pass for text in the
// terminal's encoding: control characters and bytes from 0x7F up are shown
// as \xHH, a backslash as \\.
#include <string>

namespace tavrix {

std::string escapedDeviceText(const std::string& text);

}  // namespace tavrix
