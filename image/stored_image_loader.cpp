#include <optional>

#include "image/hex_loader.h"
#include "image/image_choice.h"
#include "image/stored_image.h"

namespace tavrix {
namespace {

std::optional<std::string>& chosenText() {
    static std::optional<std::string> text;
    return text;
}

}  // namespace

void useImageText(std::string text) { chosenText() = std::move(text); }
void useBuiltInImage() { chosenText().reset(); }
bool builtInImageInUse() { return !chosenText().has_value(); }

std::string builtInImageText() {
    return descrambleText(StoredImage, storedImageSize, DescrambleTable);
}

std::string chosenImageText() { return chosenText() ? *chosenText() : builtInImageText(); }

bool chosenImageSummary(ImageSummary& summary, std::string& reason) {
    if (chosenText()) return acceptImageText(*chosenText(), summary, reason);
    return acceptImageText(builtInImageText(), summary, reason);
}

bool loadStoredImage(UpdateJob& job) {
    if (chosenText()) return loadHexText(*chosenText(), job.flashImage, job.pageMap);
    // A fresh working copy on every call: the stored image never changes.
    const std::string hexText = builtInImageText();
    return loadHexText(hexText, job.flashImage, job.pageMap);
}

}  // namespace tavrix
