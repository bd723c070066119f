#include "app/console/device_listing.h"

#include <array>
#include <cstdio>

#include "device/services.h"

namespace tavrix {
namespace {

std::string hexByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string versionText(const ImageIdentity& identity) {
    return std::to_string(identity.versionMajor) + "." + std::to_string(identity.versionMinor);
}

bool readString(uint32_t index, uint32_t option, std::string& text) {
    std::array<char, deviceStringSize> buffer{};
    const DeviceLibrary& library = services().library;
    const bool ok = library.getProductString(index, buffer.data(), option) == statusOk;
    buffer.back() = 0;  // a library that fills the buffer must not make us read past it
    text = buffer.data();
    return ok;
}

std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            quoted += escaped;
        } else if (byte >= 0x80) {
            quoted += deviceTextAsUtf8(std::string(1, c));
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string jsonStringOrNull(bool present, const std::string& text) {
    return present ? jsonString(text) : "null";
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

std::string escapedDeviceText(const std::string& text) {
    std::string shown;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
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
            versionText(image.identity) + ", " + std::to_string(image.pageCount) + " pages\n";
    return text;
}

std::string listingJson(const DeviceListing& listing) {
    std::string json = std::string("{\n  \"counted\": ") + (listing.counted ? "true" : "false") +
                       ",\n  \"devices\": [";
    bool first = true;
    for (const ListedDevice& device : listing.devices) {
        json += first ? "\n" : ",\n";
        first = false;
        json += "    {\"index\": " + std::to_string(device.index);
        json += ", \"mode\": " + jsonString(modeName(device));
        json += ", \"serial\": " + jsonStringOrNull(device.serialRead, device.serial);
        json += ", \"product\": " + jsonStringOrNull(device.productRead, device.product);
        json += ", \"port_path\": " +
                jsonStringOrNull(device.hasDetails && !device.details.portPath.empty(),
                                 device.details.portPath);
        json += ", \"access\": " + jsonStringOrNull(device.hasDetails, describe(device.details.access));
        json += "}";
    }
    json += first ? "],\n" : "\n  ],\n";
    const ImageSummary& image = listing.image;
    json += "  \"image\": {\"source\": " +
            jsonString(listing.builtInImage ? "built-in" : "file") +
            ", \"device_code\": " + std::to_string(image.identity.deviceCode) +
            ", \"version\": " + jsonString(versionText(image.identity)) +
            ", \"page_count\": " + std::to_string(image.pageCount) + "}\n}\n";
    return json;
}

std::string imageInfoText(const ImageSummary& image, const std::string& source) {
    return "image: " + source + "\n" +
           "device code: " + hexByte(image.identity.deviceCode) + "\n" +
           "version: " + versionText(image.identity) + "\n" +
           "last page: " + hexByte(image.lastPage) + "\n" +
           "page count: " + std::to_string(image.pageCount) + "\n" +
           "data bytes: " + std::to_string(image.dataBytes) + "\n";
}

}  // namespace tavrix
