/*
 * Puts simulated devices on a mock USB bus, so that a host using libusb finds them through sysfs
 * and talks to them through usbfs requests. Requests come in through the ioctl callback; a
 * submitted URB is answered at once or queued, and the host collects it later with a reap. A pump
 * thread moves device replies into waiting IN URBs and follows devices that leave, return or
 * change mode. One mutex guards the state that the callback, the pump and the public calls share.
 * The constructor needs the umockdev preload wrapper; without it ready() stays false and no thread
 * runs.
 */
#include "usb_emulator.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "backends/libusb/usb_ids.h"
#include "device/device_library.h"
#include "sim/simulated_bus.h"

namespace tavrix::testing {
namespace {

constexpr uint8_t bulkInEndpoint = 0x81;
constexpr uint8_t bulkOutEndpoint = 0x01;
constexpr uint16_t fullSpeedPacketSize = 64;
// Marks where the output of deviceDescriptors() splits: answerControl() serves the bytes before it
// as the device descriptor and the rest as the configuration.
constexpr std::size_t deviceDescriptorSize = 18;
constexpr std::size_t setupPacketSize = 8;
// How often the emulator looks at the simulated bus for replies and for
// devices that left or came back.
constexpr auto pumpPeriod = std::chrono::microseconds(100);

constexpr uint8_t getDescriptorRequest = 0x06;
constexpr uint8_t standardDeviceToHost = 0x80;
constexpr uint8_t deviceDescriptorType = 0x01;
constexpr uint8_t configurationDescriptorType = 0x02;
constexpr uint8_t stringDescriptorType = 0x03;
constexpr uint8_t manufacturerStringIndex = 1;
constexpr uint8_t productStringIndex = 2;
constexpr uint8_t serialStringIndex = 3;

uint8_t low(uint16_t value) { return static_cast<uint8_t>(value & 0xFF); }
uint8_t high(uint16_t value) { return static_cast<uint8_t>(value >> 8); }

// What the kernel's sysfs "descriptors" attribute holds: the device
// descriptor, then the configuration with one vendor interface and its two
// bulk endpoints.
std::vector<uint8_t> deviceDescriptors(uint16_t vendorId, uint16_t productId) {
    // The lengths and counts are written by hand and must follow any change. The configuration
    // total is 9 + 9 + 7 + 7 = 32, and the interface announces two endpoints.
    return {
        // device
        18, deviceDescriptorType, 0x00, 0x02, 0x00, 0x00, 0x00, 64, low(vendorId), high(vendorId),
        low(productId), high(productId), 0x00, 0x01, manufacturerStringIndex, productStringIndex,
        serialStringIndex, 1,
        // configuration 1, 32 bytes in all
        9, configurationDescriptorType, 32, 0, 1, 1, 0, 0x80, 50,
        // interface 0, vendor class, two endpoints
        9, 0x04, 0, 0, 2, 0xFF, 0x00, 0x00, 0,
        // bulk IN, bulk OUT
        7, 0x05, bulkInEndpoint, 0x02, low(fullSpeedPacketSize), high(fullSpeedPacketSize), 0,
        7, 0x05, bulkOutEndpoint, 0x02, low(fullSpeedPacketSize), high(fullSpeedPacketSize), 0};
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Two digits and the terminating null.
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// The device's strings are UTF-8; USB carries them as UTF-16LE.
std::vector<uint8_t> stringDescriptor(const std::string& text) {
    std::vector<uint16_t> units;
    // Decodes one code point per round; the lead byte tells how many bytes follow. For C3 A9,
    // extra is 1, the mask 0x3F >> 1 = 0x1F leaves 3, and 3 << 6 | 0x29 gives U+00E9. A sequence
    // cut off by the end of the text is decoded from the bytes that are there.
    for (std::size_t at = 0; at < text.size();) {
        auto byte = static_cast<uint8_t>(text[at]);
        uint32_t code = byte;
        std::size_t extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
        if (extra) code = byte & (0x3F >> extra);
        for (std::size_t i = 1; i <= extra && at + i < text.size(); ++i)
            code = code << 6 | (static_cast<uint8_t>(text[at + i]) & 0x3F);
        at += extra + 1;
        // Code points above the 16-bit range become a surrogate pair. U+1F600 less 0x10000 is
        // 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 | code >> 10));
            units.push_back(static_cast<uint16_t>(0xDC00 | (code & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(code));
        }
    }
    // The length byte covers the two header bytes as well, so a descriptor has room for at most
    // 126 UTF-16 units (2 + 2 * 126 = 254).
    std::vector<uint8_t> descriptor{static_cast<uint8_t>(2 + 2 * units.size()), stringDescriptorType};
    for (uint16_t unit : units) {
        descriptor.push_back(low(unit));
        descriptor.push_back(high(unit));
    }
    return descriptor;
}

// One URB the host submitted, until the host reaps it.
struct Urb {
    // Holds one reference, which unrefUrb() drops. There is no destructor, and a move copies the
    // raw pointer, so just the moved-to Urb may be released.
    UMockdevIoctlData* data = nullptr;  // our reference to the host's usbdevfs_urb
    int bufferLength = 0;
    // Zero or a negative errno, as usbfs reports it in the URB itself; the result of the ioctl is
    // separate.
    int status = 0;
    // For a control transfer this counts the data alone, without the setup packet that received
    // also holds.
    int actualLength = 0;
    // Bytes the host receives into its buffer when it reaps the URB.
    std::vector<uint8_t> received;
};

// One enumeration of a device: a device address, its node and its sysfs
// directory. Kept until the test bed goes, since the host may hold the
// node open after the device has left.
struct Attachment {
    int device = -1;  // simulated device number; -1: a foreign device
    // The mode at the time of enumeration. syncBus() compares it with the device's present mode
    // and enumerates again when they differ.
    sim::Mode mode = sim::Mode::Application;
    uint16_t vendorId = usb::vendorId;
    uint16_t productId = usb::productId;
    // Path as the host sees it, without the test bed's root directory; attachmentFor() matches
    // requests by it.
    std::string devnode;
    std::string syspath;
    UMockdevIoctlBase* handler = nullptr;
    // Our end of the node, a FIFO: poll() reports it writable (which usbfs
    // uses to say "a URB can be reaped") only while it is not full.
    int fifo = -1;
    // Set as soon as the device is known to have left; new submissions then fail with ENODEV. The
    // test bed may still show the device until removed is set too.
    bool gone = false;
    bool removed = false;
    // Set by an injected stall. IN URBs then fail with -EPIPE until the host clears the halt.
    bool inHalted = false;
    // Open from a successful claim until the interface is released or the device leaves.
    DeviceHandle simulatedHandle = noDevice;
    // IN URBs waiting for device data, served in the order of submission.
    std::deque<Urb> waitingIn;
    // OUT URBs taken while holdOut was set; their bytes have not reached the device.
    std::deque<Urb> heldOut;
    // Finished URBs in the order the host will reap them. The FIFO is kept full while this is
    // empty and drained while it is not, so that poll() tells the truth.
    std::deque<Urb> reapable;
};

void unrefUrb(Urb& urb) {
    if (urb.data) g_object_unref(urb.data);
    urb.data = nullptr;
}

// Full pipe: nothing to reap; the host's poll() sleeps.
void fillFifo(int fd) {
    char block[4096] = {};
    // The descriptor is non-blocking, so write() fails once the pipe is full and that ends the
    // loop. On a blocking descriptor this would hang.
    while (write(fd, block, sizeof block) > 0) {
    }
}

// Empty pipe: the host's poll() wakes up and reaps.
void drainFifo(int fd) {
    char block[4096];
    // Ends when the non-blocking read() finds the pipe empty. Our descriptor is also a writer, so
    // there is no end of file to wait for.
    while (read(fd, block, sizeof block) > 0) {
    }
}

}  // namespace

bool underUmockdevWrapper() {
    // umockdev_in_mock_environment() remembers its first answer, which is
    // no while no test bed exists yet.
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "libumockdev-preload");
}

// Everything behind the public class. Its address is handed to the ioctl callback and the pump
// thread, so it must stay put for as long as either can run.
struct UsbEmulator::State {
    UMockdevTestbed* testbed = nullptr;
    std::string rootDir;
    std::vector<UsbPort> ports;
    unsigned deviceCount = 0;

    // Taken by handleIoctl(), by each pump pass and by the public calls that touch shared state.
    // The helpers below expect it to be held and don't lock it themselves.
    mutable std::mutex mutex;
    // Grows with each enumeration and keeps the old entries. The unique_ptr keeps each Attachment
    // at a fixed address, so the pointers in current survive the vector's growth.
    std::vector<std::unique_ptr<Attachment>> attachments;
    // Null while a device is absent. Foreign devices are not listed here, so the pump passes them
    // by.
    std::vector<Attachment*> current;  // by simulated device number
    std::vector<unsigned> attachCounts;
    // Addresses are not reused: a device that returns gets a new node, and requests on the old
    // node still find the old Attachment.
    std::map<uint8_t, unsigned> nextAddress;  // by bus
    std::atomic<unsigned long> reaps{0};
    // Affects URBs submitted from now on. Clearing it does not deliver those already in heldOut;
    // they end when the host discards them or the device leaves.
    bool holdOut = false;
    // The armed bulk IN fault: due once outUntilInFault reaches 0.
    BulkInFault inFault = BulkInFault::BusError;
    // Counts down with each successful bulk OUT write, whichever device it went to.
    unsigned outUntilInFault = 0;
    unsigned inFaultsLeft = 0;
    unsigned haltsCleared = 0;

    std::thread pump;
    std::atomic<bool> stopping{false};

    // --- the simulated bus ---------------------------------------------

    // The simulated bus numbers the devices that are present, in order.
    static bool simulatedIndex(int device, uint32_t& index) {
        if (!sim::devicePresent(device)) return false;
        // Counts the present devices with lower numbers. With devices 0 and 2 present and 1
        // absent, device 2 has index 1. The index shifts as others come and go, so it is worked
        // out anew for each use.
        index = 0;
        for (int d = 0; d < device; ++d)
            if (sim::devicePresent(d)) ++index;
        return true;
    }

    // Foreign devices have no simulated counterpart and answer with fixed text. For the others
    // this returns false when the device is absent or the library refuses, and the control request
    // is then stalled.
    static bool simulatedString(const Attachment& a, uint32_t option, std::string& text) {
        if (a.device < 0) {
            text = option == serialStringOption ? "F0" : "Foreign Gadget";
            return true;
        }
        uint32_t index = 0;
        char buffer[deviceStringSize] = {};
        if (!simulatedIndex(a.device, index)) return false;
        if (sim::simulatedLibrary().getProductString(index, buffer, option) != statusOk) return false;
        text = buffer;
        return true;
    }

    // --- attaching and detaching ---------------------------------------

    // Null when umockdev refuses; what was set up is released with the
    // test bed.
    Attachment* attach(int device, sim::Mode mode, UsbPort port, uint16_t vendorId,
                       uint16_t productId) {
        // The entry is stored before anything can fail, so the destructor finds and releases its
        // handler even when this returns null.
        attachments.push_back(std::make_unique<Attachment>());
        Attachment* a = attachments.back().get();
        a->gone = a->removed = true;  // until it is on the bus
        a->device = device;
        a->mode = mode;
        a->vendorId = vendorId;
        a->productId = productId;
        unsigned& next = nextAddress[port.bus];
        if (next < 2) next = 2;  // address 1 is the root hub's
        const unsigned address = next++;
        char node[32];
        // The description below cuts the numbers out at fixed offsets, which relies on three
        // digits each. In "bus/usb/001/002" the bus starts at offset 8 and the address at 12.
        std::snprintf(node, sizeof node, "bus/usb/%03u/%03u", port.bus, address);
        a->devnode = std::string("/dev/") + node;
        // Built from bus and port, not from the address, so a device that returns to its port gets
        // the same sysfs path. The old entry must be removed first, as syncBus() does.
        const std::string sysName = std::to_string(port.bus) + "-" + std::to_string(port.port);
        a->syspath = "/sys/devices/usb" + std::to_string(port.bus) + "/" + sysName;

        // The handler must be in place before the device appears: libusb
        // may open it as soon as it hears of it.
        a->handler = umockdev_ioctl_base_new();
        g_signal_connect_after(a->handler, "handle-ioctl", G_CALLBACK(onIoctl), this);
        GError* error = nullptr;
        if (!umockdev_testbed_attach_ioctl(testbed, a->devnode.c_str(), a->handler, &error)) {
            reportError(error);
            return nullptr;
        }
        char product[32];
        // The 100 is the release number in hex and matches the 0x00, 0x01 bytes in
        // deviceDescriptors().
        std::snprintf(product, sizeof product, "%x/%x/100", vendorId, productId);
        char ids[64];
        // Each attribute line has two newlines: the escaped one belongs to the attribute's value,
        // the real one ends the line of the description.
        std::snprintf(ids, sizeof ids, "A: idVendor=%04x\\n\nA: idProduct=%04x\\n\n", vendorId,
                      productId);
        // Numeric attributes end in a newline, as the kernel writes them.
        const std::string description =
            "P: /devices/usb" + std::to_string(port.bus) + "/" + sysName + "\n" +
            "N: " + node + "=00\n" +
            "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n" +
            "E: BUSNUM=" + std::string(node + 8, 3) + "\n" +
            "E: DEVNUM=" + std::string(node + 12, 3) + "\n" +
            "E: DEVNAME=" + a->devnode + "\n" +
            "E: PRODUCT=" + product + "\n" +
            "A: busnum=" + std::to_string(port.bus) + "\\n\n" +
            "A: devnum=" + std::to_string(address) + "\\n\n" +
            "A: bConfigurationValue=1\\n\nA: speed=12\\n\n" + ids +
            "H: descriptors=" + hex(deviceDescriptors(vendorId, productId)) + "\n";
        if (!umockdev_testbed_add_from_string(testbed, description.c_str(), &error)) {
            reportError(error);
            return nullptr;
        }
        // From here on the device counts as present; the failure paths above leave both flags set.
        a->gone = a->removed = false;
        const std::string path = rootDir + a->devnode;
        // mkfifo() fails on a path that exists, so any node already there has to go first.
        unlink(path.c_str());
        // Opening for reading and writing succeeds without a peer on Linux, and gives one
        // descriptor that can both fill and drain the pipe. If either call fails, fifo stays -1
        // and the code that fills or drains it skips it.
        if (mkfifo(path.c_str(), 0666) == 0)
            a->fifo = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // Nothing can be reaped yet, so the node starts out as not writable.
        if (a->fifo >= 0) fillFifo(a->fifo);
        return a;
    }

    // Takes the pointer by reference so that g_clear_error() also resets the caller's variable, as
    // GLib requires before it is used again.
    static void reportError(GError*& error) {
        std::fprintf(stderr, "umockdev: %s\n", error ? error->message : "failed");
        g_clear_error(&error);
    }

    void closeSimulatedHandle(Attachment& a) {
        // Makes repeated calls harmless: a release, the device leaving and the destructor may all
        // come here for the same attachment.
        if (a.simulatedHandle == noDevice) return;
        sim::simulatedLibrary().closeHandle(a.simulatedHandle);
        a.simulatedHandle = noDevice;
    }

    // The one way into reapable: whoever finishes a URB sets its status and length first, then
    // passes it here to wake the host.
    void makeReapable(Attachment& a, Urb urb) {
        a.reapable.push_back(std::move(urb));
        if (a.fifo >= 0) drainFifo(a.fifo);
    }

    // The device has left the bus: what the host has in flight ends with
    // the kernel's "device shut down", and every later request fails.
    void markGone(Attachment& a) {
        if (a.gone) return;
        a.gone = true;
        closeSimulatedHandle(a);
        // URBs already in reapable keep their results; the host can still collect them after the
        // device has left.
        for (std::deque<Urb>* waiting : {&a.waitingIn, &a.heldOut}) {
            while (!waiting->empty()) {
                Urb urb = std::move(waiting->front());
                waiting->pop_front();
                urb.status = -ESHUTDOWN;
                urb.actualLength = 0;
                makeReapable(a, std::move(urb));
            }
        }
    }

    void remove(Attachment& a) {
        markGone(a);
        // markGone() may have run earlier from a failed transfer, which doesn't tell the test bed.
        // The separate flag makes the uevent go out once, whichever came first.
        if (a.removed) return;
        a.removed = true;
        // The event goes out while the sysfs directory it names still exists.
        umockdev_testbed_uevent(testbed, a.syspath.c_str(), "remove");
        umockdev_testbed_remove_device(testbed, a.syspath.c_str());
    }

    UsbPort portOf(int device) const {
        // Devices beyond the given list go to bus 1 at port number + 1: with two ports given,
        // device 2 lands on bus 1, port 3.
        if (static_cast<std::size_t>(device) < ports.size()) return ports[static_cast<std::size_t>(device)];
        return UsbPort{1, static_cast<uint8_t>(device + 1)};
    }

    // Follows the simulated bus: devices that left are removed, devices
    // that (re)appeared are enumerated.
    void syncBus() {
        for (unsigned d = 0; d < deviceCount; ++d) {
            const int device = static_cast<int>(d);
            const bool present = sim::devicePresent(device);
            const sim::Mode mode = sim::deviceMode(device);
            Attachment*& a = current[d];
            // A mode change counts as leaving and coming back, even if the pump never saw the
            // device absent. An attachment marked gone by a failed transfer is replaced here too.
            if (a && (!present || a->gone || a->mode != mode)) {
                remove(*a);
                a = nullptr;
            }
            // Runs in the same pass as a removal, so a changed device is back at once under a new
            // address. If attach() fails, the slot stays null and the next pass tries again.
            if (!a && present) {
                a = attach(device, mode, portOf(device), usb::vendorId, usb::productId);
                if (a) ++attachCounts[d];
            }
        }
    }

    // The caller must have checked that waitingIn is not empty.
    void failWaitingIn(Attachment& a, int status) {
        Urb urb = std::move(a.waitingIn.front());
        a.waitingIn.pop_front();
        urb.status = status;
        urb.actualLength = 0;
        makeReapable(a, std::move(urb));
    }

    // Hands the host what the devices have sent, one IN URB at a time.
    void feedReaders() {
        for (Attachment* a : current) {
            // A device is read from after the host has claimed its interface and submitted an IN
            // URB; until then its data stays in the simulated device.
            if (!a || a->gone || a->simulatedHandle == noDevice || a->waitingIn.empty()) continue;
            if (a->inHalted) {
                failWaitingIn(*a, -EPIPE);
                continue;
            }
            // Checked before the receive queue, so an injected fault takes no data from the device
            // and needs none to be pending. The first device in order with a waiting IN URB gets
            // it.
            if (inFaultsLeft > 0 && outUntilInFault == 0) {
                --inFaultsLeft;
                // A stall outlasts its URB: later ones fail through inHalted above without using
                // up inFaultsLeft. A bus error affects this one URB.
                a->inHalted = inFault == BulkInFault::Stall;
                failWaitingIn(*a, inFault == BulkInFault::Stall ? -EPIPE : -EPROTO);
                continue;
            }
            uint32_t queued = 0;
            uint32_t queueStatus = 0;
            const DeviceLibrary library = sim::simulatedLibrary();
            // If the device is still present, the URB stays queued and the next pass asks again.
            // If it has left, syncBus() finishes the removal.
            if (library.checkReceiveQueue(a->simulatedHandle, &queued, &queueStatus) != statusOk) {
                if (!sim::devicePresent(a->device)) markGone(*a);
                continue;
            }
            // No data yet: the URB keeps waiting, as a read from a silent device does.
            if (queued == 0) continue;
            Urb urb = std::move(a->waitingIn.front());
            a->waitingIn.pop_front();
            // Takes what is there, up to the buffer's size, without waiting to fill it. With 100
            // bytes queued and a 64-byte buffer, this URB gets 64 and the next one the other 36.
            const uint32_t count = std::min<uint32_t>(queued, static_cast<uint32_t>(urb.bufferLength));
            urb.received.resize(count);
            uint32_t done = 0;
            if (library.readBytes(a->simulatedHandle, urb.received.data(), count, &done, nullptr) ==
                statusOk) {
                urb.actualLength = static_cast<int>(count);
            } else {
                urb.received.clear();
                urb.status = -EPROTO;
            }
            makeReapable(*a, std::move(urb));
        }
    }

    void runPump() {
        while (!stopping.load()) {
            {
                // The inner block frees the mutex before the sleep, so that ioctl requests can get
                // in between passes.
                std::lock_guard<std::mutex> guard(mutex);
                // Replies first: a device hands over what it has sent
                // before it drops off the bus.
                feedReaders();
                syncBus();
            }
            std::this_thread::sleep_for(pumpPeriod);
        }
    }

    // --- usbfs requests -------------------------------------------------

    Attachment* attachmentFor(UMockdevIoctlClient* client) {
        // Searches former attachments as well as current ones: a host that still holds an old node
        // open must get ENODEV and its leftover URBs.
        const char* devnode = umockdev_ioctl_client_get_devnode(client);
        for (auto& a : attachments)
            if (devnode && a->devnode == devnode) return a.get();
        return nullptr;
    }

    // A control transfer on endpoint 0: the setup packet, then the data.
    void answerControl(Attachment& a, Urb& urb, const uint8_t* buffer) {
        // The caller has checked that the eight bytes of the setup packet are there. Bytes 4 and
        // 5, the index field, are not looked at, so strings are the same for any language.
        const uint8_t requestType = buffer[0];
        const uint8_t request = buffer[1];
        // Fields are little-endian. Bytes 02 03 make 0x0302: the high byte 3 asks for a string,
        // the low byte 2 for the product name.
        const auto value = static_cast<uint16_t>(buffer[2] | buffer[3] << 8);
        const auto length = static_cast<uint16_t>(buffer[6] | buffer[7] << 8);
        std::vector<uint8_t> reply;
        bool answered = false;
        if (requestType == standardDeviceToHost && request == getDescriptorRequest) {
            const uint8_t type = high(value);
            const uint8_t index = low(value);
            const std::vector<uint8_t> all = deviceDescriptors(a.vendorId, a.productId);
            std::string text;
            if (type == deviceDescriptorType) {
                reply.assign(all.begin(), all.begin() + deviceDescriptorSize);
                answered = true;
            } else if (type == configurationDescriptorType) {
                reply.assign(all.begin() + deviceDescriptorSize, all.end());
                answered = true;
            } else if (type == stringDescriptorType && index == 0) {
                reply = {4, stringDescriptorType, 0x09, 0x04};  // English (United States)
                answered = true;
            } else if (type == stringDescriptorType && index == manufacturerStringIndex) {
                reply = stringDescriptor("Tavrix");
                answered = true;
            } else if (type == stringDescriptorType && index == productStringIndex) {
                answered = simulatedString(a, productStringOption, text);
                reply = stringDescriptor(text);
            } else if (type == stringDescriptorType && index == serialStringIndex) {
                answered = simulatedString(a, serialStringOption, text);
                reply = stringDescriptor(text);
            }
        }
        if (!answered) {
            urb.status = -EPIPE;  // the device stalls requests it does not know
            return;
        }
        // The host may ask for less than there is. A configuration request of length 9 gets the
        // first 9 of 32 bytes, which include the total length for a second request.
        reply.resize(std::min<std::size_t>(reply.size(), length));
        // A usbfs control buffer begins with the setup packet, so it is put back in front of the
        // data. For a device descriptor received holds 8 + 18 = 26 bytes, while the actual length
        // is 18.
        urb.received.assign(buffer, buffer + setupPacketSize);
        urb.received.insert(urb.received.end(), reply.begin(), reply.end());
        urb.actualLength = static_cast<int>(reply.size());
    }

    // A bulk OUT URB is one write to the device.
    void deliverOut(Attachment& a, Urb& urb, const uint8_t* buffer) {
        uint32_t done = 0;
        const DeviceStatus status =
            a.simulatedHandle == noDevice
                ? DeviceStatus{1}
                : sim::simulatedLibrary().writeBytes(a.simulatedHandle, buffer,
                                                     static_cast<uint32_t>(urb.bufferLength), &done,
                                                     nullptr);
        if (status == statusOk) {
            urb.actualLength = urb.bufferLength;
            // Failed writes don't bring the armed IN fault closer.
            if (outUntilInFault > 0) --outUntilInFault;
        } else if (a.device >= 0 && !sim::devicePresent(a.device)) {
            // This URB is in neither queue, so markGone() doesn't finish it and its status is set
            // here. The URBs that were waiting become reapable ahead of it.
            markGone(a);
            urb.status = -ESHUTDOWN;
        } else {
            urb.status = -EPIPE;
        }
    }

    // Completing the ioctl with 0 means the URB was accepted; how the transfer went is reported in
    // the URB when it is reaped. Each refusal must drop both references taken here.
    void submit(Attachment& a, UMockdevIoctlClient* client, UMockdevIoctlData* argument) {
        UMockdevIoctlData* data =
            umockdev_ioctl_data_resolve(argument, 0, sizeof(usbdevfs_urb), nullptr);
        if (!data) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        auto* request = reinterpret_cast<usbdevfs_urb*>(data->data);
        Urb urb;
        urb.data = data;
        urb.bufferLength = request->buffer_length;
        // Follows the buffer pointer inside the URB. The length includes the setup packet for
        // control transfers.
        UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
            data, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(request->buffer_length), nullptr);
        if (!buffer || a.gone) {
            if (buffer) g_object_unref(buffer);
            unrefUrb(urb);
            umockdev_ioctl_client_complete(client, -1, a.gone ? ENODEV : EFAULT);
            return;
        }
        const uint8_t* bytes = buffer->data;
        if (request->type == USBDEVFS_URB_TYPE_CONTROL &&
            urb.bufferLength >= static_cast<int>(setupPacketSize)) {
            // Answered from descriptors, so it works before any claim and for foreign devices too.
            answerControl(a, urb, bytes);
            makeReapable(a, std::move(urb));
        } else if (request->type == USBDEVFS_URB_TYPE_BULK && request->endpoint == bulkOutEndpoint &&
                   a.device >= 0 && holdOut) {
            // Accepted but not finished: the host sees a write that stays in flight.
            a.heldOut.push_back(std::move(urb));
        } else if (request->type == USBDEVFS_URB_TYPE_BULK && request->endpoint == bulkOutEndpoint &&
                   a.device >= 0) {
            deliverOut(a, urb, bytes);
            makeReapable(a, std::move(urb));
        } else if (request->type == USBDEVFS_URB_TYPE_BULK && request->endpoint == bulkInEndpoint &&
                   a.device >= 0) {
            a.waitingIn.push_back(std::move(urb));
        } else {
            // Ends up here for bulk transfers to a foreign device, other endpoints or transfer
            // types, and control buffers too short for a setup packet.
            g_object_unref(buffer);
            unrefUrb(urb);
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return;
        }
        g_object_unref(buffer);
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    // Serves the blocking request as well: with nothing finished it answers EAGAIN and does not
    // wait.
    void reap(Attachment& a, UMockdevIoctlClient* client, UMockdevIoctlData* argument) {
        ++reaps;
        if (a.reapable.empty()) {
            // ENODEV comes once the finished URBs are used up, so the host still learns how each
            // of them ended.
            umockdev_ioctl_client_complete(client, -1, a.gone ? ENODEV : EAGAIN);
            return;
        }
        Urb urb = std::move(a.reapable.front());
        a.reapable.pop_front();
        // The last finished URB has been taken, so poll() must stop reporting the node as ready.
        if (a.reapable.empty() && a.fifo >= 0) fillFifo(a.fifo);
        auto* done = reinterpret_cast<usbdevfs_urb*>(urb.data->data);
        done->status = urb.status;
        done->actual_length = urb.actualLength;
        // The buffer pointer refers to the local copy that submit() resolved, not to an address in
        // the host. The copy is capped at the size the host gave.
        if (!urb.received.empty())
            std::memcpy(done->buffer, urb.received.data(),
                        std::min<std::size_t>(urb.received.size(),
                                              static_cast<std::size_t>(urb.bufferLength)));
        // The argument points to a pointer in the host, which receives the address of the reaped
        // URB.
        UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(argument, 0, sizeof(void*), nullptr);
        if (pointer) {
            umockdev_ioctl_data_set_ptr(pointer, 0, urb.data);
            g_object_unref(pointer);
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        // The reference is dropped after the request is complete, since the results go back to the
        // host through this data.
        unrefUrb(urb);
    }

    void discard(Attachment& a, UMockdevIoctlClient* client, UMockdevIoctlData* argument) {
        gulong address = 0;
        // For this request the argument is itself the address of the URB in the host, so it is
        // compared as a number and not followed.
        std::memcpy(&address, argument->data, sizeof address);
        for (std::deque<Urb>* waiting : {&a.waitingIn, &a.heldOut}) {
            for (auto it = waiting->begin(); it != waiting->end(); ++it) {
                if (it->data->client_addr != address) continue;
                Urb urb = std::move(*it);
                // Erasing invalidates the iterator, so the Urb is moved out beforehand and the
                // loop is left right after.
                waiting->erase(it);
                urb.status = -ENOENT;  // what a discarded URB reports when reaped
                urb.actualLength = 0;
                makeReapable(a, std::move(urb));
                umockdev_ioctl_client_complete(client, 0, 0);
                return;
            }
        }
        // A URB that is already finished is not searched for and gives EINVAL; the host gets it
        // through a reap.
        umockdev_ioctl_client_complete(client, -1, EINVAL);
    }

    void clearHalt(Attachment& a, UMockdevIoctlClient* client, UMockdevIoctlData* argument) {
        UMockdevIoctlData* number = umockdev_ioctl_data_resolve(argument, 0, sizeof(unsigned), nullptr);
        unsigned endpoint = 0;
        if (number) {
            std::memcpy(&endpoint, number->data, sizeof endpoint);
            g_object_unref(number);
        }
        if (a.gone) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return;
        }
        // Counts each clear request for the IN endpoint, whether or not it was halted. Other
        // endpoints are accepted without effect.
        if (endpoint == bulkInEndpoint) {
            a.inHalted = false;
            ++haltsCleared;
        }
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    void claim(Attachment& a, UMockdevIoctlClient* client, UMockdevIoctlData* argument) {
        UMockdevIoctlData* number = umockdev_ioctl_data_resolve(argument, 0, sizeof(unsigned), nullptr);
        unsigned interface = 0;
        if (number) {
            std::memcpy(&interface, number->data, sizeof interface);
            g_object_unref(number);
        }
        if (a.gone) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return;
        }
        // There is one interface; claiming another number fails as it does for an interface the
        // device lacks.
        if (interface != usb::vendorInterface) {
            umockdev_ioctl_client_complete(client, -1, ENOENT);
            return;
        }
        // Claiming the interface is when the host starts to talk to the
        // device: the simulated device is opened then.
        if (a.device >= 0 && a.simulatedHandle == noDevice) {
            uint32_t index = 0;
            if (!simulatedIndex(a.device, index) ||
                sim::simulatedLibrary().openByIndex(index, &a.simulatedHandle) != statusOk) {
                // Leaves the attachment unopened, so a later claim can try again.
                a.simulatedHandle = noDevice;
                umockdev_ioctl_client_complete(client, -1, EBUSY);
                return;
            }
        }
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    // Returns FALSE when the node is not one of ours, which leaves the request unhandled.
    // Otherwise each branch completes the client exactly once before TRUE is returned.
    gboolean handleIoctl(UMockdevIoctlClient* client) {
        std::lock_guard<std::mutex> guard(mutex);
        Attachment* a = attachmentFor(client);
        if (!a) return FALSE;
        UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
        const gulong request = umockdev_ioctl_client_get_request(client);
        switch (request) {
            case USBDEVFS_GET_CAPABILITIES: {
                UMockdevIoctlData* caps =
                    umockdev_ioctl_data_resolve(argument, 0, sizeof(uint32_t), nullptr);
                if (caps) {
                    // With these flags libusb sends a bulk transfer as a single URB, which fits
                    // deliverOut(), where one URB is one write. Reaping after a disconnect is what
                    // reap() offers for attachments that are gone.
                    const uint32_t value = USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                           USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                           USBDEVFS_CAP_REAP_AFTER_DISCONNECT |
                                           USBDEVFS_CAP_ZERO_PACKET;
                    std::memcpy(caps->data, &value, sizeof value);
                    g_object_unref(caps);
                }
                umockdev_ioctl_client_complete(client, 0, 0);
                break;
            }
            case USBDEVFS_CLAIMINTERFACE:
                claim(*a, client, argument);
                break;
            case USBDEVFS_RELEASEINTERFACE:
                // Closed even if the device has gone. IN URBs still queued then wait until they
                // are discarded, the interface is claimed again or the device leaves.
                closeSimulatedHandle(*a);
                umockdev_ioctl_client_complete(client, a->gone ? -1 : 0, a->gone ? ENODEV : 0);
                break;
            case USBDEVFS_SUBMITURB:
                submit(*a, client, argument);
                break;
            case USBDEVFS_REAPURB:
            case USBDEVFS_REAPURBNDELAY:
                reap(*a, client, argument);
                break;
            case USBDEVFS_DISCARDURB:
                discard(*a, client, argument);
                break;
            case USBDEVFS_CLEAR_HALT:
                clearHalt(*a, client, argument);
                break;
            // There is nothing to change in the simulated device, so these succeed while it is
            // attached.
            case USBDEVFS_RESETEP:
            case USBDEVFS_SETINTERFACE:
            case USBDEVFS_SETCONFIGURATION:
                umockdev_ioctl_client_complete(client, a->gone ? -1 : 0, a->gone ? ENODEV : 0);
                break;
            case USBDEVFS_GETDRIVER:
                umockdev_ioctl_client_complete(client, -1, ENODATA);  // no kernel driver bound
                break;
            default:
                umockdev_ioctl_client_complete(client, -1, ENOTTY);
                break;
        }
        return TRUE;
    }

    // GObject calls a plain function; self is the State that attach() passed when connecting the
    // signal.
    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        return static_cast<State*>(self)->handleIoctl(client);
    }
};

UsbEmulator::UsbEmulator(unsigned deviceCount, std::vector<UsbPort> ports)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    if (!underUmockdevWrapper()) return;
    s.testbed = umockdev_testbed_new();
    if (!s.testbed) return;
    // The returned string belongs to the caller, so it is copied and freed.
    gchar* root = umockdev_testbed_get_root_dir(s.testbed);
    s.rootDir = root;
    g_free(root);
    s.ports = std::move(ports);
    s.deviceCount = deviceCount;
    s.current.assign(deviceCount, nullptr);
    s.attachCounts.assign(deviceCount, 0);
    {
        // The first pass runs before the pump starts, so devices already present are enumerated by
        // the time the constructor returns.
        std::lock_guard<std::mutex> guard(s.mutex);
        s.syncBus();
    }
    // Started last, when all the state it uses is set.
    s.pump = std::thread([&s] { s.runPump(); });
}

UsbEmulator::~UsbEmulator() {
    State& s = *state_;
    s.stopping.store(true);
    // Joined before the mutex is taken: the pump needs it to finish its pass, and holding it here
    // would deadlock. The thread is not joinable if the constructor returned early.
    if (s.pump.joinable()) s.pump.join();
    std::lock_guard<std::mutex> guard(s.mutex);
    for (auto& a : s.attachments) {
        s.closeSimulatedHandle(*a);
        for (Urb& urb : a->waitingIn) unrefUrb(urb);
        for (Urb& urb : a->heldOut) unrefUrb(urb);
        for (Urb& urb : a->reapable) unrefUrb(urb);
        if (a->fifo >= 0) close(a->fifo);
    }
    // The test bed goes before the handlers attached to it, whose references are dropped last.
    if (s.testbed) g_object_unref(s.testbed);
    for (auto& a : s.attachments)
        if (a->handler) g_object_unref(a->handler);
}

bool UsbEmulator::ready() const { return state_->testbed != nullptr; }

// Polls until each device's presence and mode match its attachment. The state is checked before
// the deadline, so a zero timeout still gets one look. Without a test bed there are no devices to
// compare and it returns true, so ready() has to be checked first.
bool UsbEmulator::waitForBus(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        bool synced = true;
        {
            std::lock_guard<std::mutex> guard(state_->mutex);
            for (unsigned d = 0; d < state_->deviceCount; ++d) {
                const int device = static_cast<int>(d);
                const Attachment* a = state_->current[d];
                const bool present = sim::devicePresent(device);
                if (present != (a != nullptr) || (a && a->mode != sim::deviceMode(device)))
                    synced = false;
            }
        }
        if (synced) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Counts successful enumerations: 1 after the first, 2 after the device has left and returned or
// changed mode. An unknown device number throws std::out_of_range.
unsigned UsbEmulator::attachCount(int device) const {
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->attachCounts.at(static_cast<std::size_t>(device));
}

void UsbEmulator::addForeignDevice(UsbPort port, uint16_t vendorId, uint16_t productId) {
    std::lock_guard<std::mutex> guard(state_->mutex);
    // Number -1 keeps it out of current, so it stays on the bus until the emulator goes. Its
    // descriptors can be read and its interface claimed, but bulk transfers are refused. A failure
    // shows on stderr.
    state_->attach(-1, sim::Mode::Application, port, vendorId, productId);
}

void UsbEmulator::holdBulkOut(bool hold) {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->holdOut = hold;
}

void UsbEmulator::allowAccess(int device, bool allowed) {
    std::lock_guard<std::mutex> guard(state_->mutex);
    const Attachment* a = state_->current.at(static_cast<std::size_t>(device));
    // Changes the node of the present enumeration; a later one gets a new node that is accessible
    // again. An absent device is ignored. File modes do not stop a host running as root.
    if (a) chmod((state_->rootDir + a->devnode).c_str(), allowed ? 0666 : 0);
}

// Replaces whatever was armed before. With outTransfers 2 and times 1, two bulk OUT writes succeed
// and the next IN URB served fails; 0 transfers makes the fault due at once, and 0 times disarms
// it.
void UsbEmulator::failBulkIn(BulkInFault fault, unsigned outTransfers, unsigned times) {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->inFault = fault;
    state_->outUntilInFault = outTransfers;
    state_->inFaultsLeft = times;
}

unsigned UsbEmulator::haltsCleared() const {
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->haltsCleared;
}

unsigned UsbEmulator::heldBulkOut() const {
    std::lock_guard<std::mutex> guard(state_->mutex);
    unsigned held = 0;
    for (const auto& a : state_->attachments) held += static_cast<unsigned>(a->heldOut.size());
    return held;
}

// Read without the mutex, as the counter is atomic. Attempts that found nothing to reap are
// included.
unsigned long UsbEmulator::reapRequests() const { return state_->reaps.load(); }

void useEmulatorTiming(sim::BusConfig& config) {
    // The pump and the host run on real threads and real clocks, so simulated time has to advance
    // with them.
    config.timeMode = sim::TimeMode::Real;
    config.recordCalls = false;
    config.timing.roundTripMicroseconds = 200;
    config.timing.pageEraseMicroseconds = 1000;
    config.timing.blockWriteMicroseconds = 1000;
    // A restarting device answers before it drops off the bus; the
    // emulator passes the answer on before the device goes.
    config.timing.busLeaveMicroseconds = 50000;
}

}  // namespace tavrix::testing
