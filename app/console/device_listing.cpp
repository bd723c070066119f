#include "app/console/device_listing.h"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/host/outcome_line.h"
#include "device/services.h"

namespace tavrix {
namespace {

bool readString(uint32_t index, uint32_t option, std::string& text) {
    std::array<char, deviceStringSize> buffer{};
    const DeviceLibrary& library = services().library;
    const bool ok = library.getProductString(index, buffer.data(), option) == statusOk;
    buffer.back() = 0;  // a library that fills the buffer must not make us read past it
    text = buffer.data();
    return ok;
}

nlohmann::ordered_json deviceTextOrNull(bool present, const std::string& raw) {
    if (!present) return nullptr;
    return deviceTextAsUtf8(raw);
}

}  // namespace

DeviceListing takeDeviceListing() {
    DeviceListing listing;
    uint32_t count = 0;
    // A count no bus can hold is a failed count, as it is for a run.
    listing.counted = services().library.countDevices(&count) == statusOk &&
                      count <= mostDevicesOnBus;
    if (!listing.counted) count = 0;
    for (uint32_t index = 0; index < count; ++index) {
        ListedDevice device;
        device.index = index;
        device.serialRead = readString(index, serialStringOption, device.serial);
        device.productRead = readString(index, productStringOption, device.product);
        device.hasDetails = queryDeviceDetails(index, device.details);
        listing.devices.push_back(std::move(device));
    }
    return listing;
}

std::string deviceTextAsUtf8(const std::string& raw) {
    std::string text;
    for (char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | byte >> 6);
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

const ListedDevice* unitTaken(const DeviceListing& listing) {
    const DeviceFilter& filter = services().deviceFilter;
    for (const ListedDevice& device : listing.devices) {
        if (filter && !filter(device.index)) continue;
        // Discovery decides by the first device whose serial it can read.
        if (device.serialRead) return &device;
    }
    return nullptr;
}

const char* modeName(const ListedDevice& device) {
    if (!device.serialRead) return "unknown";
    switch (serialMode(device.serial.c_str())) {
        case SerialMode::Bootloader:
            return "bootloader";
        case SerialMode::Application:
            return "application";
        case SerialMode::Unrecognised:
            break;
    }
    return "unrecognised";
}

bool isFamilyDevice(const ListedDevice& device) {
    return device.serialRead && serialMode(device.serial.c_str()) != SerialMode::Unrecognised;
}

// Built by appending: gcc 12 at -O2 misjudges "literal" + temporary string.
std::string quotedOrUnreadable(bool read, const std::string& deviceText) {
    if (!read) return "unreadable";
    std::string quoted = "\"";
    quoted += escapedDeviceText(deviceText);
    quoted += '"';
    return quoted;
}

std::string listingText(const DeviceListing& listing) {
    std::string text;
    for (const ListedDevice& device : listing.devices) {
        text += std::to_string(device.index) + ": " + modeName(device);
        text += ", serial " + quotedOrUnreadable(device.serialRead, device.serial);
        text += ", product " + quotedOrUnreadable(device.productRead, device.product);
        if (device.hasDetails) {
            if (!device.details.portPath.empty()) text += ", port " + device.details.portPath;
            text += std::string(", access ") + describe(device.details.access);
            if (!device.details.accessError.empty()) text += " (" + device.details.accessError + ")";
        }
        text += "\n";
    }
    const ImageSummary& image = listing.image;
    text += std::string("image (") + (listing.builtInImage ? "built-in" : "file") +
            "): device code " + hexByte(image.identity.deviceCode) + ", version " +
            versionText(image.identity.versionMajor, image.identity.versionMinor) + ", " + std::to_string(image.pageCount) + " pages\n";
    return text;
}

std::string listingJson(const DeviceListing& listing) {
    nlohmann::ordered_json devices = nlohmann::ordered_json::array();
    for (const ListedDevice& device : listing.devices) {
        const bool hasPortPath = device.hasDetails && !device.details.portPath.empty();
        devices.push_back({
            {"index", device.index},
            {"mode", modeName(device)},
            {"serial", deviceTextOrNull(device.serialRead, device.serial)},
            {"product", deviceTextOrNull(device.productRead, device.product)},
            {"port_path", deviceTextOrNull(hasPortPath, device.details.portPath)},
            {"access", device.hasDetails ? nlohmann::ordered_json(describe(device.details.access))
                                         : nlohmann::ordered_json(nullptr)},
        });
    }
    const ImageSummary& image = listing.image;
    const nlohmann::ordered_json document = {
        {"counted", listing.counted},
        {"devices", std::move(devices)},
        {"image",
         {
             {"source", listing.builtInImage ? "built-in" : "file"},
             {"device_code", image.identity.deviceCode},
             {"version", isNoVersion(image.identity.versionMajor, image.identity.versionMinor)
                             ? nlohmann::ordered_json(nullptr)
                             : nlohmann::ordered_json(versionText(image.identity.versionMajor,
                                                                  image.identity.versionMinor))},
             {"page_count", image.pageCount},
         }},
    };
    // Every string is UTF-8 by now; replacing rather than throwing keeps
    // a slip from ever ending the program.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string imageInfoText(const ImageSummary& image, const std::string& source) {
    return "image: " + source + "\n" +
           "device code: " + hexByte(image.identity.deviceCode) + "\n" +
           "version: " + versionText(image.identity.versionMajor, image.identity.versionMinor) + "\n" +
           "last page: " + hexByte(image.lastPage) + "\n" +
           "page count: " + std::to_string(image.pageCount) + "\n" +
           "data bytes: " + std::to_string(image.dataBytes) + "\n";
}

}  // namespace tavrix
