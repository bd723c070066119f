#include "app/host/value_text.h"

#include <cstdio>

namespace tavrix {

bool isNoVersion(unsigned major, unsigned minor) {
    return major == 0xFF && minor == 0xFF;
}

std::string versionText(unsigned major, unsigned minor) {
    if (isNoVersion(major, minor)) return noVersionText;
    return std::to_string(major) + "." + std::to_string(minor);
}

std::string pageOfText(unsigned number, unsigned total) {
    return "page " + std::to_string(number) + " of " + std::to_string(total);
}

std::string hexByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string questionStakeText(const std::string& imageName, uint8_t deviceMajor,
                              uint8_t deviceMinor, uint8_t imageMajor, uint8_t imageMinor) {
    if (isNoVersion(imageMajor, imageMinor))
        return imageName + " carries " + noVersionText + "; the device runs " +
               versionText(deviceMajor, deviceMinor);
    return "the device runs " + versionText(deviceMajor, deviceMinor) + "; " + imageName +
           " carries " + versionText(imageMajor, imageMinor) +
           ": writing it replaces newer firmware with older";
}

}  // namespace tavrix
