#include "backends/libusb/libusb_library.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backends/libusb/device_list.h"
#include "backends/libusb/kernel_device_names.h"
#include "backends/libusb/libusb_status.h"
#include "backends/libusb/listed_device.h"
#include "backends/libusb/open_device.h"
#include "backends/libusb/string_descriptor.h"
#include "backends/libusb/usb_context.h"

namespace tavrix {
namespace {

// More devices than anyone updates at once.
constexpr std::size_t handleSlots = 16;
// A queue check with nothing new to report waits for the reader this long
// at most; it returns as soon as bytes are queued.
constexpr auto quietQueueWait = std::chrono::microseconds(quietQueueCheckMicroseconds);
// How long a count waits for udevd to announce a device the kernel has
// bound already (a unit back in its bootloader), and how often it looks.
constexpr auto hotplugCatchUpLimit = std::chrono::milliseconds(3000);
constexpr auto hotplugCatchUpStep = std::chrono::milliseconds(20);

struct LibraryState {
    std::mutex mutex;
    UsbContext usb;
    // The family's devices as the last countDevices found them.
    std::vector<libusb_device*> devices;
    // A handle is an index into this table.
    std::array<std::shared_ptr<OpenDevice>, handleSlots> open;
    std::atomic<bool> lastOpenDenied{false};
    // Bound by the kernel, and still not announced after a whole wait:
    // not waited for again while the kernel keeps them.
    std::set<std::string> neverAnnounced;
};

// Never destroyed: a host may exit without libusbShutdown, with the event
// thread still running, and destroying a running std::thread aborts.
LibraryState& state() {
    static auto* instance = new LibraryState;
    return *instance;
}

bool anyOpen(const LibraryState& s) {
    for (const auto& open : s.open)
        if (open) return true;
    return false;
}

int ensureContext(LibraryState& s) {
    // A context that hears of no arrivals lists only what was there at its
    // start: a fresh one per enumeration finds what is attached now. Open
    // handles keep theirs alive.
    if (s.usb.context && !anyOpen(s) && !usbContextFollowsHotplug()) {
        releaseDevices(s.devices);
        stopUsbContext(s.usb);
    }
    if (s.usb.context) return LIBUSB_SUCCESS;
    return startUsbContext(s.usb);
}

void noteOpenAttempt(LibraryState& s, int result) {
    s.lastOpenDenied.store(result == LIBUSB_ERROR_ACCESS);
}

std::shared_ptr<OpenDevice> findOpen(DeviceHandle handle) {
    LibraryState& s = state();
    if (handle < 0 || static_cast<std::size_t>(handle) >= handleSlots) return nullptr;
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.open[static_cast<std::size_t>(handle)];
}

// An open traffic handle on the device, if there is one.
libusb_device_handle* openHandleFor(LibraryState& s, libusb_device* device) {
    for (const auto& open : s.open) {
        if (open && libusb_get_device(open->handle) == device) return open->handle;
    }
    return nullptr;
}

std::set<std::string> namesOf(const std::vector<libusb_device*>& devices) {
    std::set<std::string> names;
    for (libusb_device* device : devices) names.insert(kernelDeviceName(locationOf(device)));
    return names;
}

// A context that follows udevd lists a device once udevd has announced it,
// which on a loaded machine can come a second or more after the kernel
// bound it: a unit that has just restarted into its bootloader would be
// missed. Lists again until every family device the kernel has is there,
// for a bounded time.
int catchUpWithTheKernel(LibraryState& s, std::vector<libusb_device*>& found) {
    const auto deadline = std::chrono::steady_clock::now() + hotplugCatchUpLimit;
    for (;;) {
        const std::set<std::string> kernel = familyDeviceNamesInKernel();
        std::erase_if(s.neverAnnounced,
                      [&kernel](const std::string& name) { return kernel.count(name) == 0; });
        const std::set<std::string> listed = namesOf(found);
        std::set<std::string> missing;
        for (const std::string& name : kernel)
            if (listed.count(name) == 0 && s.neverAnnounced.count(name) == 0) missing.insert(name);
        if (missing.empty()) return LIBUSB_SUCCESS;
        if (std::chrono::steady_clock::now() >= deadline) {
            s.neverAnnounced.insert(missing.begin(), missing.end());
            return LIBUSB_SUCCESS;
        }
        std::this_thread::sleep_for(hotplugCatchUpStep);
        releaseDevices(found);
        if (const int result = listFamilyDevices(s.usb.context, found); result != LIBUSB_SUCCESS)
            return result;
    }
}

DeviceStatus TAVRIX_DEVICE_API countDevices(uint32_t* count) {
    if (!count) return statusFromLibusb(LIBUSB_ERROR_INVALID_PARAM);
    LibraryState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    int result = ensureContext(s);
    if (result != LIBUSB_SUCCESS) return statusFromLibusb(result);
    std::vector<libusb_device*> found;
    result = listFamilyDevices(s.usb.context, found);
    if (result == LIBUSB_SUCCESS && usbContextFollowsHotplug())
        result = catchUpWithTheKernel(s, found);
    if (result != LIBUSB_SUCCESS) return statusFromLibusb(result);
    releaseDevices(s.devices);
    s.devices = std::move(found);
    *count = static_cast<uint32_t>(s.devices.size());
    return statusOk;
}

DeviceStatus TAVRIX_DEVICE_API getProductString(uint32_t index, char* buffer256, uint32_t option) {
    if (!buffer256) return statusFromLibusb(LIBUSB_ERROR_INVALID_PARAM);
    buffer256[0] = '\0';
    if (option != serialStringOption && option != productStringOption)
        return statusFromLibusb(LIBUSB_ERROR_INVALID_PARAM);
    LibraryState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (index >= s.devices.size()) return statusFromLibusb(LIBUSB_ERROR_INVALID_PARAM);
    libusb_device* device = s.devices[index];

    libusb_device_descriptor descriptor{};
    int result = libusb_get_device_descriptor(device, &descriptor);
    if (result != LIBUSB_SUCCESS) return statusFromLibusb(result);
    uint8_t stringIndex =
        option == serialStringOption ? descriptor.iSerialNumber : descriptor.iProduct;

    // Strings travel over the control endpoint, which needs an open handle;
    // a device open for traffic lends its own.
    libusb_device_handle* handle = openHandleFor(s, device);
    bool borrowed = handle != nullptr;
    if (!borrowed) {
        result = libusb_open(device, &handle);
        noteOpenAttempt(s, result);
        if (result != LIBUSB_SUCCESS) return statusFromLibusb(result);
    }
    result = readDeviceString(handle, stringIndex, buffer256, deviceStringSize);
    if (!borrowed) libusb_close(handle);
    return statusFromLibusb(result);
}

DeviceStatus TAVRIX_DEVICE_API openByIndex(uint32_t index, DeviceHandle* handle) {
    if (!handle) return statusFromLibusb(LIBUSB_ERROR_INVALID_PARAM);
    *handle = noDevice;
    LibraryState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (index >= s.devices.size()) return statusFromLibusb(LIBUSB_ERROR_INVALID_PARAM);
    std::size_t slot = 0;
    while (slot < handleSlots && s.open[slot]) ++slot;
    if (slot == handleSlots) return statusFromLibusb(LIBUSB_ERROR_BUSY);

    auto open = std::make_shared<OpenDevice>();
    int result = openForTraffic(s.devices[index], *open);
    noteOpenAttempt(s, result);
    if (result != LIBUSB_SUCCESS) return statusFromLibusb(result);
    s.open[slot] = std::move(open);
    *handle = static_cast<DeviceHandle>(slot);
    return statusOk;
}

DeviceStatus TAVRIX_DEVICE_API closeHandle(DeviceHandle handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= handleSlots)
        return statusFromLibusb(LIBUSB_ERROR_INVALID_PARAM);
    LibraryState& s = state();
    // Closed under the lock: with its slot free and the lock released, a
    // countDevices could end the context (ensureContext) beneath the close.
    std::lock_guard<std::mutex> guard(s.mutex);
    std::shared_ptr<OpenDevice> open = std::move(s.open[static_cast<std::size_t>(handle)]);
    if (!open) return statusFromLibusb(LIBUSB_ERROR_INVALID_PARAM);
    closeForTraffic(*open);
    return statusOk;
}

DeviceStatus TAVRIX_DEVICE_API readBytes(DeviceHandle handle, void* buffer, uint32_t count,
                                         uint32_t* done, void*) {
    if (done) *done = 0;
    auto open = findOpen(handle);
    if (!open || (!buffer && count > 0)) return statusFromLibusb(LIBUSB_ERROR_INVALID_PARAM);
    // The caller asks only for what its queue check reported; fewer bytes
    // than that means the queue was flushed or the caller miscounted.
    if (!takeQueued(open->queue, static_cast<uint8_t*>(buffer), count))
        return statusFromLibusb(LIBUSB_ERROR_OTHER);
    if (done) *done = count;
    return statusOk;
}

DeviceStatus TAVRIX_DEVICE_API writeBytes(DeviceHandle handle, const void* buffer, uint32_t count,
                                          uint32_t* done, void*) {
    if (done) *done = 0;
    auto open = findOpen(handle);
    if (!open || (!buffer && count > 0)) return statusFromLibusb(LIBUSB_ERROR_INVALID_PARAM);
    uint32_t written = 0;
    int result = writeBulk(*open, static_cast<const uint8_t*>(buffer), count, written);
    if (done) *done = written;
    return statusFromLibusb(result);
}

DeviceStatus TAVRIX_DEVICE_API flushBuffers(DeviceHandle handle, uint32_t, uint32_t flushReceive) {
    auto open = findOpen(handle);
    if (!open) return statusFromLibusb(LIBUSB_ERROR_INVALID_PARAM);
    // Writes finish before writeBytes returns: only received bytes can wait.
    if (flushReceive) clearQueued(open->queue);
    return statusOk;
}

DeviceStatus TAVRIX_DEVICE_API checkReceiveQueue(DeviceHandle handle, uint32_t* queued,
                                                 uint32_t* queueStatus) {
    if (queued) *queued = 0;
    if (queueStatus) *queueStatus = 0;
    auto open = findOpen(handle);
    if (!open || !queued) return statusFromLibusb(LIBUSB_ERROR_INVALID_PARAM);
    // The caller polls here while it awaits a reply: the thread to clear
    // a halt on, as the event thread may not wait for the device.
    resumeReader(*open);
    uint32_t count = 0;
    int failure = countQueued(open->queue, quietQueueWait, count);
    // Once the reader has stopped (device gone) and its last bytes are
    // read, nothing more can arrive: failing ends the caller's wait at
    // once instead of letting it time out as if the device were slow.
    if (failure != 0) return statusFromLibusb(failure);
    *queued = count;
    return statusOk;
}

}  // namespace

DeviceLibrary libusbDeviceLibrary() {
    return DeviceLibrary{countDevices, getProductString, openByIndex,  closeHandle,
                         readBytes,    writeBytes,       flushBuffers, checkReceiveQueue};
}

bool withListedDevice(uint32_t index,
                      const std::function<void(libusb_device* device, bool openForTraffic)>& use) {
    LibraryState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (index >= s.devices.size()) return false;
    libusb_device* device = s.devices[index];
    use(device, openHandleFor(s, device) != nullptr);
    return true;
}

bool libusbLastOpenDeniedPermission() {
    return state().lastOpenDenied.load();
}

void libusbShutdown() {
    LibraryState& s = state();
    // One hold of the lock throughout, for the same reason as closeHandle.
    std::lock_guard<std::mutex> guard(s.mutex);
    for (auto& open : s.open) {
        if (open) closeForTraffic(*open);
        open.reset();
    }
    releaseDevices(s.devices);
    stopUsbContext(s.usb);
    s.lastOpenDenied.store(false);
}

}  // namespace tavrix
