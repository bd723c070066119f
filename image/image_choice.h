#pragma once
// Which image a run stores: the built-in one, or a plain Intel HEX text a
// host chose at start (--image FILE). Set before a run starts, never while
// one is active.
#include <string>

#include "image/image_acceptance.h"

namespace tavrix {

// The run's loader takes this text from now on; it must have passed
// acceptImageText.
void useImageText(std::string text);
// Back to the built-in image.
void useBuiltInImage();
bool builtInImageInUse();

// The built-in image's text, descrambled.
std::string builtInImageText();
// The text of the image a run stores now: the record's image is these bytes.
std::string chosenImageText();
// The summary of the image a run stores now.
bool chosenImageSummary(ImageSummary& summary, std::string& reason);

}  // namespace tavrix
