#pragma once
// What the updater agrees to store as its image: the checks the build makes
// of the built-in image and that --image makes of a file given at run time.
// They are stricter than the run's loader, which keeps its own rules for
// the stored text: a file must end with an end-of-file record (a file cut
// on a record boundary would otherwise load and leave pages unwritten),
// write its digits in upper case, and end its data on the signature page
// of its own device code (otherwise the run would stop writing early and
// still report success).
#include <cstddef>
#include <string>
#include <string_view>

#include "device/update_job.h"

namespace tavrix {

// What an accepted image holds.
struct ImageSummary {
    ImageIdentity identity;
    uint8_t lastPage = 0;
    unsigned pageCount = 0;  // pages that hold image data
    unsigned dataBytes = 0;  // flash bytes the text gives (each counted once)
};

// True when text is an image the updater would store; summary filled.
// False with a one-line reason (naming the line where there is one).
bool acceptImageText(std::string_view text, ImageSummary& summary, std::string& reason);

// The same for a file given at run time, which may end its lines in CR LF
// as Windows tools write them: on success text holds the file with line
// feeds only, as the run's loader reads it.
bool acceptImageFileText(std::string& text, ImageSummary& summary, std::string& reason);

// No image file comes near this: a full flash as Intel HEX is under 200 KiB.
constexpr std::size_t maximumImageFileBytes = 4 * 1024 * 1024;

// Reads a whole regular file of at most maximumImageFileBytes as bytes.
// False with a reason when it cannot: a FIFO, a directory, a device or a
// larger file is refused before it is opened (a FIFO would block in open,
// a device may never end), and a failed open or read gives the system's
// reason.
bool readImageFile(const std::string& path, std::string& text, std::string& reason);

}  // namespace tavrix
