#pragma once
// Values as every front-end writes them: versions and device codes.
#include <cstdint>
#include <string>

namespace tavrix {

// An image or a device without version number carries 255.255 (erased
// flash): a state, never shown as a number.
constexpr const char* noVersionText = "no version";
bool isNoVersion(unsigned major, unsigned minor);
// A version as people read it: "1.2", or "no version".
std::string versionText(unsigned major, unsigned minor);
// A page as the progress counts the pages written, everywhere a page is
// named: "page 2 of 67".
std::string pageOfText(unsigned number, unsigned total);
// A byte as the README writes device codes: "0x84".
std::string hexByte(unsigned value);

// The line before a question: what is at stake. 255.255 is an image
// without version number.
std::string questionStakeText(const std::string& imageName, uint8_t deviceMajor,
                              uint8_t deviceMinor, uint8_t imageMajor, uint8_t imageMinor);

}  // namespace tavrix
