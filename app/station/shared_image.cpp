#include "app/station/shared_image.h"

#include "app/record/image_digest.h"

#include "image/image_acceptance.h"
#include "image/image_choice.h"

namespace tavrix {
namespace {

// Of the file's bytes as read: acceptance turns CR LF into LF.
std::string fileSha256;

}  // namespace

std::string stationImageSha256() {
    if (!fileSha256.empty() || !builtInImageInUse()) return fileSha256;
    std::string hex;
    std::string why;
    return imageSha256(builtInImageText(), hex, why) ? hex : std::string();
}

bool chooseStationImageFile(const std::string& file, std::string& refusal) {
    std::string text;
    std::string reason;
    ImageSummary image;
    const bool read = readImageFile(file, text, reason);
    std::string why;
    if (read && !imageSha256(text, fileSha256, why)) fileSha256.clear();
    if (!read || !acceptImageFileText(text, image, reason) ||
        !keepImageForUnits(text, reason)) {
        refusal = file + ": refused: " + reason;
        return false;
    }
    useImageText(std::move(text));
    return true;
}

}  // namespace tavrix
