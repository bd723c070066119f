// The family's devices as sysfs lists them, read from a small folder shaped
// like /sys/bus/usb/devices: what a hotplug context is compared against.
#include "backends/libusb/kernel_device_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tavrix {
namespace {

namespace fs = std::filesystem;

void writeDevice(const fs::path& root, const std::string& name, const std::string& vendor,
                 const std::string& product) {
    fs::create_directories(root / name);
    if (!vendor.empty()) std::ofstream(root / name / "idVendor") << vendor << "\n";
    if (!product.empty()) std::ofstream(root / name / "idProduct") << product << "\n";
}

TEST(KernelDeviceNames, OnlyTheFamilysDevicesNotTheirInterfacesNorHubs) {
    const fs::path root = fs::path(testing::TempDir()) / "kernel-device-names";
    fs::remove_all(root);
    writeDevice(root, "2-1", "1209", "000c");
    writeDevice(root, "1-1.4", "1209", "000C");
    writeDevice(root, "1-2", "1d6b", "0002");      // another device
    writeDevice(root, "usb1", "1209", "000c");     // a root hub's name
    writeDevice(root, "2-1:1.0", "1209", "000c");  // an interface
    writeDevice(root, "3-1", "1209", "");          // no product id yet
    writeDevice(root, "3-2", "12x9", "000c");      // not hex
    writeDevice(root, "3-3", "120900", "000c");    // too long
    EXPECT_EQ(familyDeviceNamesInKernel(root.string()), (std::set<std::string>{"1-1.4", "2-1"}));
    EXPECT_TRUE(familyDeviceNamesInKernel((root / "missing").string()).empty());
    fs::remove_all(root);
}

TEST(KernelDeviceNames, NamedAsSysfsNamesThem) {
    EXPECT_EQ(kernelDeviceName({2, {1}}), "2-1");
    EXPECT_EQ(kernelDeviceName({1, {1, 4}}), "1-1.4");
    EXPECT_EQ(kernelDeviceName({10, {2, 10, 3}}), "10-2.10.3");
}

}  // namespace
}  // namespace tavrix
