#include "app/station/shared_image.h"

#include "app/station/shared_image_platform.h"
#include "image/image_acceptance.h"
#include "image/image_choice.h"

namespace tavrix {

bool chooseStationImageFile(const std::string& file, std::FILE* errors) {
    std::string text;
    std::string reason;
    ImageSummary image;
    if (!readImageFile(file, text, reason) || !acceptImageFileText(text, image, reason) ||
        !keepImageForUnits(text, reason)) {
        std::fprintf(errors, "tavrix-update: %s: refused: %s\n", file.c_str(), reason.c_str());
        return false;
    }
    useImageText(std::move(text));
    return true;
}

}  // namespace tavrix
