#include "backends/libusb/kernel_device_names.h"

#include <dirent.h>

#include <cstdio>
#include <fstream>

#include "backends/libusb/usb_ids.h"

namespace tavrix {
namespace {

// A sysfs id file holds four hex digits and a line end.
bool readHexId(const std::string& path, unsigned& value) {
    std::ifstream file(path);
    std::string text;
    if (!(file >> text) || text.empty() || text.size() > 4) return false;
    std::size_t used = 0;
    try {
        value = static_cast<unsigned>(std::stoul(text, &used, 16));
    } catch (...) {
        return false;
    }
    return used == text.size();
}

}  // namespace

std::set<std::string> familyDeviceNamesInKernel(const std::string& root) {
    std::set<std::string> names;
    DIR* folder = opendir(root.c_str());
    if (!folder) return names;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // Devices only: interfaces carry a colon ("2-1:1.0"), root hubs
        // are "usbN", and "." and ".." have no dash.
        if (name.find(':') != std::string::npos || name.find('-') == std::string::npos) continue;
        unsigned vendor = 0;
        unsigned product = 0;
        if (readHexId(root + "/" + name + "/idVendor", vendor) &&
            readHexId(root + "/" + name + "/idProduct", product) && vendor == usb::vendorId &&
            product == usb::productId)
            names.insert(name);
    }
    closedir(folder);
    return names;
}

std::string kernelDeviceName(const UsbLocation& location) {
    std::string name = std::to_string(location.bus);
    for (std::size_t index = 0; index < location.ports.size(); ++index) {
        name += index == 0 ? '-' : '.';
        name += std::to_string(location.ports[index]);
    }
    return name;
}

}  // namespace tavrix
