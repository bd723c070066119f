/*
 * Carries out the commands that write no device, and words what a run says about its unit. Each
 * command gathers its facts, builds the whole text and hands it to printCommandOutput, which
 * settles the exit status; refusals go to the error stream. The functions on a DeviceListing take
 * one made by the caller, so a run can use the same listing for its note, its outcome line and its
 * unmatched choice. The unit choice itself is shared state, read from services().deviceFilter.
 */
#include "app/console/commands.h"

#include <nlohmann/json.hpp>

#include "app/console/console_host.h"
#include "app/console/device_choice.h"
#include "app/console/device_listing.h"
#include "app/host/program_messages.h"
#include "app/host/stream_writing.h"
#include "app/host/value_text.h"
#include "app/record/image_digest.h"
#include "device/services.h"
#include "image/image_choice.h"

namespace tavrix {
namespace {

bool chosenSummary(ImageSummary& summary, std::FILE* errors) {
    std::string reason;
    if (chosenImageSummary(summary, reason)) return true;
    sayMessage(errors, "the image is refused: " + reason);
    return false;
}

}  // namespace

// The given status holds only if the text was written. A failed write replaces it with
// exitNotUpdated, even where the command had another status to report, such as exitNoDevice.
int printCommandOutput(std::string_view text, int status, std::FILE* out, std::FILE* errors) {
    std::string reason;
    if (writeToStream(out, text, reason)) return status;
    sayMessage(errors, "cannot write the output: " + reason);
    return exitNotUpdated;
}

// Reports on the built-in image even if another one is in use, and fails without printing a
// version if that image is not accepted.
int showVersion(std::FILE* out, std::FILE* errors) {
    ImageSummary image;
    std::string reason;
    if (!acceptImageText(builtInImageText(), image, reason)) {
        sayMessage(errors, "the built-in image is refused: " + reason);
        return exitNotUpdated;
    }
    return printCommandOutput(
        std::string(programName) + " " + TAVRIX_VERSION + "\nbuilt-in image: device code " +
            hexByte(image.identity.deviceCode) + ", version " +
            versionText(image.identity.versionMajor, image.identity.versionMinor) + "\n",
        0, out, errors);
}

namespace {

std::string imageInfoJson(const ImageSummary& image, const std::string& source,
                          std::string_view bytes) {
    using Json = nlohmann::ordered_json;
    std::string sha256;
    std::string why;
    const bool digested = imageSha256(bytes, sha256, why);
    const ImageIdentity& identity = image.identity;
    // ordered_json keeps the keys in the order written here. A missing version or digest becomes
    // null, so the keys are there in either case; the reason for a failed digest is dropped. size
    // counts the bytes as read, while data_bytes comes from the accepted image.
    return Json{{"image",
                 {{"source", source},
                  {"device_code", identity.deviceCode},
                  {"version", isNoVersion(identity.versionMajor, identity.versionMinor)
                                  ? Json(nullptr)
                                  : Json(versionText(identity.versionMajor, identity.versionMinor))},
                  {"last_page", image.lastPage},
                  {"page_count", image.pageCount},
                  {"data_bytes", image.dataBytes},
                  {"size", bytes.size()},
                  {"sha256", digested ? Json(sha256) : Json(nullptr)}}}}
               .dump() +
           "\n";
}

}  // namespace

int showImageInfo(const std::string& file, bool json, std::FILE* out, std::FILE* errors) {
    std::string text;
    std::string reason;
    if (file.empty()) {
        text = builtInImageText();
    } else if (!readImageFile(file, text, reason)) {
        sayMessage(errors, file + ": " + reason);
        return exitNotUpdated;
    }
    // The digest is of the bytes as read: acceptance turns CR LF into LF.
    const std::string bytes = text;
    ImageSummary image;
    if (!(file.empty() ? acceptImageText(text, image, reason)
                       : acceptImageFileText(text, image, reason))) {
        sayMessage(errors, (file.empty() ? std::string("built-in image") : file) + ": refused: " + reason);
        return exitNotUpdated;
    }
    const std::string source = file.empty() ? "built-in" : file;
    return printCommandOutput(
        json ? imageInfoJson(image, source, bytes) : imageInfoText(image, source), 0, out, errors);
}

bool chooseImageFile(const std::string& file, std::FILE* errors) {
    std::string text;
    std::string reason;
    ImageSummary image;
    if (!readImageFile(file, text, reason) || !acceptImageFileText(text, image, reason)) {
        sayMessage(errors, file + ": refused: " + reason);
        return false;
    }
    // Reached only after the file was read and accepted, so a refused file leaves the image in use
    // as it was.
    useImageText(std::move(text));
    return true;
}

int listDevices(bool json, std::FILE* out, std::FILE* errors) {
    DeviceListing listing = takeDeviceListing();
    listing.builtInImage = builtInImageInUse();
    if (!chosenSummary(listing.image, errors)) return exitNotUpdated;
    // Must be asked before the filter below removes devices: with the list already emptied, the
    // text would claim that none was found.
    const std::string unmatched = unmatchedChoiceText(listing);
    // --index and --path list only the chosen unit.
    if (const DeviceFilter& filter = services().deviceFilter; filter)
        std::erase_if(listing.devices,
                      [&filter](const ListedDevice& device) { return !filter(device.index); });
    // A list emptied by the filter gives exitNoDevice just like one with no device at all. The
    // listing is written in both cases, and the explanation follows on the error stream.
    const int status = printCommandOutput(json ? listingJson(listing) : listingText(listing),
                                          listing.devices.empty() ? exitNoDevice : 0, out, errors);
    if (!listing.counted) {
        sayMessage(errors,
                   "the device library could not count the devices; check the connection and "
                   "the device library, then try again");
    } else if (listing.devices.empty()) {
        sayMessage(errors, unmatched.empty() ? "no device found" : unmatched);
    }
    return status;
}

UnitSeen unitTheRunTakes(const DeviceListing& listing) {
    UnitSeen unit;
    if (const ListedDevice* device = unitTaken(listing)) {
        // The serial serves as a name in application mode only; in any other mode the name stays
        // empty.
        if (serialMode(device->serial.c_str()) == SerialMode::Application)
            unit.name = escapedDeviceText(device->serial);
        if (device->hasDetails) unit.portPath = device->details.portPath;
    }
    return unit;
}

std::string unmatchedChoiceText(const DeviceListing& listing) {
    const DeviceFilter& filter = services().deviceFilter;
    const std::string choice = unitChoiceText();
    if (!filter || choice.empty() || !listing.counted) return {};
    std::string ports;
    unsigned withoutPort = 0;
    for (const ListedDevice& device : listing.devices) {
        // One match is enough to say nothing, even if ports of earlier devices have been gathered.
        if (filter(device.index)) return {};
        if (device.hasDetails && !device.details.portPath.empty())
            ports += (ports.empty() ? "" : ", ") + device.details.portPath;
        else
            ++withoutPort;
    }
    const std::size_t found = listing.devices.size();
    std::string text = "no device at " + choice + "; found ";
    if (found == 0) return text + "none";
    text += std::to_string(found) + (found == 1 ? " device" : " devices");
    // What the choice can take instead: indices for --index, ports for --path.
    if (choice.rfind("index", 0) == 0)
        return text +
               (found == 1 ? " (index 0)" : " (indices 0 to " + std::to_string(found - 1) + ")");
    if (!ports.empty()) text += std::string(found == 1 ? " at port " : ": ports ") + ports;
    // With devices at ports 1-2 and 1-3 and a third without a port, the text ends "found 3
    // devices: ports 1-2, 1-3 and 1 without port path". With two devices and no port known it ends
    // "found 2 devices (2 without port path)".
    if (withoutPort > 0)
        text += std::string(ports.empty() ? " (" : " and ") +
                (found == 1 ? "no port path" : std::to_string(withoutPort) + " without port path") +
                (ports.empty() ? ")" : "");
    return text;
}

bool unitStillAttached(const DeviceListing& listing, const UnitSeen& unit) {
    // A listing that could not count knows nothing.
    if (!listing.counted) return true;
    const DeviceFilter& filter = services().deviceFilter;
    for (const ListedDevice& device : listing.devices) {
        // A known port path decides alone: a unit plugged in again at another port counts as gone.
        // Without one, any device that fits the choice, or else any of the family, counts as the
        // unit.
        if (!unit.portPath.empty()) {
            if (device.hasDetails && device.details.portPath == unit.portPath) return true;
        } else if (filter ? filter(device.index) : isFamilyDevice(device)) {
            return true;
        }
    }
    return false;
}

std::string chosenUnitNote(const DeviceListing& listing) {
    unsigned family = 0;
    for (const ListedDevice& device : listing.devices) family += isFamilyDevice(device) ? 1u : 0u;
    // With one device of the family there is nothing to choose between, so no note is made.
    if (family < 2) return {};
    if (const ListedDevice* taken = unitTaken(listing)) {
        const ListedDevice& device = *taken;
        std::string note = std::to_string(family) + " devices of the family are attached; "
                           "updating index " + std::to_string(device.index) + " (" +
                           modeName(device);
        // The bracket opened above is closed in the return below, with or without a port: "(MODE,
        // port 1-2)" or "(MODE)", where MODE is the text from modeName.
        if (device.hasDetails && !device.details.portPath.empty())
            note += ", port " + device.details.portPath;
        return note + "). Choose another with --index N" +
               (device.hasDetails ? " or --path PORTPATH" : "") + " (see --list).";
    }
    return {};
}

}  // namespace tavrix
