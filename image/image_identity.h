#pragma once
// Reading an image's identity out of a loaded flash image: shared by the
// updater's image check and the build's image tool, so that the build
// refuses exactly the images the updater would.
#include <cstdint>

#include "device/update_job.h"

namespace tavrix {

// The highest page whose map flag is set, scanning down to page 1; 0 when
// none is (page 0 is never loaded, so it is not looked at).
uint8_t lastUsedPage(const PageMap& map);
// One of the last application pages the device code table knows.
bool isAcceptedLastPage(uint8_t page);
bool isKnownDeviceCode(uint8_t deviceCode);
// Device code and version at offsets 0x1FB..0x1FD of the page. A page
// outside the flash image carries no identity: all fields 0, a device code
// that isKnownDeviceCode refuses, so every caller rejects it as it rejects
// an unknown code.
ImageIdentity readImageIdentity(const FlashImage& image, uint8_t page);

}  // namespace tavrix
