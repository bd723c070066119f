#include "image/image_identity.h"

namespace tavrix {

uint8_t lastUsedPage(const PageMap& map) {
    for (unsigned page = pageCount - 1; page >= 1; --page)
        if (map[page] != 0) return static_cast<uint8_t>(page);
    return 0;
}

bool isAcceptedLastPage(uint8_t page) {
    for (const DeviceCodeEntry& entry : deviceCodeTable)
        if (entry.signaturePage == page) return true;
    return false;
}

bool isKnownDeviceCode(uint8_t deviceCode) {
    return deviceCode >= lowestDeviceCode && deviceCode <= highestDeviceCode;
}

ImageIdentity readImageIdentity(const FlashImage& image, uint8_t page) {
    if (page >= pageCount) return ImageIdentity{};
    const unsigned base = page * pageSize;
    return ImageIdentity{image[base + identityDeviceCodeOffset],
                         image[base + identityVersionMajorOffset],
                         image[base + identityVersionMinorOffset]};
}

}  // namespace tavrix
