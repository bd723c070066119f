#include "image/hex_loader.h"
#include "image/stored_image.h"

namespace tavrix {

bool loadStoredImage(UpdateJob& job) {
    // A fresh working copy on every call: the stored image never changes.
    const std::string hexText = descrambleText(StoredImage, storedImageSize, DescrambleTable);
    return loadHexText(hexText, job.flashImage, job.pageMap);
}

}  // namespace tavrix
