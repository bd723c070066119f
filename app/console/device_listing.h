#pragma once
// What --list shows: every device the library counts, with its mode judged
// from its serial as discovery judges it, its strings and, where the
// library tells them, its port path and whether it can be opened; then the
// image. Taking the listing only reads: no device is opened for traffic
// and nothing is written to one.
#include <cstdint>
#include <string>
#include <vector>

#include "device/application_serial_list.h"
#include "device/device_selection.h"
#include "image/image_acceptance.h"
#include "device/escaped_text.h"

namespace tavrix {

struct ListedDevice {
    uint32_t index = 0;
    bool serialRead = false;
    std::string serial;
    bool productRead = false;
    std::string product;
    bool hasDetails = false;
    DeviceDetails details;
};

struct DeviceListing {
    bool counted = false;  // false: the library's count failed
    std::vector<ListedDevice> devices;
    bool builtInImage = true;
    ImageSummary image;
};

// Through the installed library (and details query), outside any run.
DeviceListing takeDeviceListing();

// The unit a run takes: the first device the chosen unit filter lets
// through whose serial could be read; null when there is none.
const ListedDevice* unitTaken(const DeviceListing& listing);

// The same bytes as UTF-8 for JSON: a device tells no encoding, so each
// byte from 0x80 up is read as its Latin-1 character. Any bytes give valid
// UTF-8, and one device always gives the same text. Control characters are
// kept; the JSON writer escapes them.
std::string deviceTextAsUtf8(const std::string& raw);

// "bootloader", "application", "unrecognised", or "unknown" (unread serial).
const char* modeName(const ListedDevice& device);
// True for a device that runs either mode of the family.
bool isFamilyDevice(const ListedDevice& device);

// One line per device, then the image line.
std::string listingText(const DeviceListing& listing);
// The same as one JSON document (field names in the man page), indented
// by two spaces and ended by a line feed.
std::string listingJson(const DeviceListing& listing);
// --image-info: one field per line.
std::string imageInfoText(const ImageSummary& image, const std::string& source);

}  // namespace tavrix
