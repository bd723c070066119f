#include "app/station/shared_image.h"

#include "image/image_acceptance.h"
#include "image/image_choice.h"

namespace tavrix {

bool chooseStationImageFile(const std::string& file, std::string& refusal) {
    std::string text;
    std::string reason;
    ImageSummary image;
    if (!readImageFile(file, text, reason) || !acceptImageFileText(text, image, reason) ||
        !keepImageForUnits(text, reason)) {
        refusal = file + ": refused: " + reason;
        return false;
    }
    useImageText(std::move(text));
    return true;
}

}  // namespace tavrix
