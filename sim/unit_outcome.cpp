#include "sim/unit_outcome.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "sim/environment.h"

namespace tavrix::sim {
namespace {

constexpr int writeBlockCommand = static_cast<int>(BootloaderCommand::WriteBlock);
constexpr uint8_t setFlashKeysCommand = static_cast<uint8_t>(BootloaderCommand::SetFlashKeys);
// The unplug comes as the host sends the first half of page 30, the late
// reply on the second half of page 11: both well inside the writing.
constexpr unsigned unplugAtWriteBlock = 2 * 29 + 1;
constexpr unsigned lateAtWriteBlock = 2 * 10 + 2;
// A device code the built-in image (0x84) does not suit.
constexpr uint8_t unsuitedDeviceCode = 0x83;
// What the libusb layer's strings and open give a unit without the right.
constexpr DeviceStatus refusedStatus = 1;

Fault unitFault(FaultKind kind, int device) {
    Fault fault;
    fault.kind = kind;
    fault.command = writeBlockCommand;
    fault.device = device;
    return fault;
}

// The recording library's state: the bus's own operations and where the
// records go.
struct Recorder {
    DeviceLibrary bus{};
    std::string directory;
    std::vector<std::string> ports;  // by device number
};

Recorder& recorder() {
    static Recorder instance;
    return instance;
}

uint64_t fnv1a(const FlashImage& flash) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const uint8_t byte : flash) hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

void recordOutcomes() {
    const Recorder& r = recorder();
    for (std::size_t device = 0; device < r.ports.size(); ++device) {
        if (r.ports[device].empty()) continue;
        const int number = static_cast<int>(device);
        const std::vector<std::vector<uint8_t>> requests = requestsTo(number);
        if (requests.empty()) continue;
        unsigned writesBegun = 0;
        for (const std::vector<uint8_t>& request : requests)
            writesBegun += !request.empty() && request[0] == setFlashKeysCommand ? 1u : 0u;
        std::ostringstream text;
        text << "signature_valid " << (deviceSignature(number) == validationSignature ? 1 : 0)
             << "\nflash_hash " << fnv1a(deviceFlash(number)) << "\nresets " << resetCount(number)
             << "\nwrites_begun " << writesBegun << "\nrequests " << requests.size() << "\n";
        replaceFileWhole((std::filesystem::path(r.directory) / r.ports[device]).string(),
                         text.str());
    }
}

// Every call that can change a device, or bring its restart about, is
// followed by a fresh record.
DeviceStatus TAVRIX_DEVICE_API recordedWrite(DeviceHandle handle, const void* buffer,
                                             uint32_t count, uint32_t* done, void* completion) {
    const DeviceStatus status = recorder().bus.writeBytes(handle, buffer, count, done, completion);
    recordOutcomes();
    return status;
}

DeviceStatus TAVRIX_DEVICE_API recordedClose(DeviceHandle handle) {
    const DeviceStatus status = recorder().bus.closeHandle(handle);
    recordOutcomes();
    return status;
}

DeviceStatus TAVRIX_DEVICE_API refusedString(uint32_t, char* buffer256, uint32_t) {
    buffer256[0] = '\0';
    return refusedStatus;
}

DeviceStatus TAVRIX_DEVICE_API refusedOpen(uint32_t, DeviceHandle* handle) {
    *handle = noDevice;
    return refusedStatus;
}

bool withoutPermission() {
    return environmentValue("TAVRIX_SIM_UNIT_FAULT") == "no-permission";
}

}  // namespace

bool knownUnitFault(const std::string& name) {
    return name == "crc" || name == "late" || name == "unplug" || name == "refused" ||
           name == "no-permission";
}

bool applyUnitFaultFromEnvironment(BusConfig& config) {
    const std::string name = environmentValue("TAVRIX_SIM_UNIT_FAULT");
    // Without permission is the library's doing, not the bus's.
    if (!knownUnitFault(name) || name == "no-permission") return false;
    for (std::size_t device = 0; device < config.devices.size(); ++device) {
        const int number = static_cast<int>(device);
        if (name == "crc") {
            Fault crc = unitFault(FaultKind::WrongCrc, number);
            crc.repeat = 0;
            config.faults.push_back(crc);
        } else if (name == "late") {
            Fault late = unitFault(FaultKind::ReplyLate, number);
            late.operation = Operation::WriteBytes;
            late.occurrence = lateAtWriteBlock;
            config.faults.push_back(late);
        } else if (name == "unplug") {
            Fault pulled = unitFault(FaultKind::Unplugged, number);
            pulled.operation = Operation::WriteBytes;
            pulled.occurrence = unplugAtWriteBlock;
            config.faults.push_back(pulled);
        } else {
            config.devices[device].deviceCode = unsuitedDeviceCode;
        }
    }
    return true;
}

DeviceLibrary sweepLibrary(const BusConfig& config) {
    const DeviceLibrary bus = simulatedLibrary();
    DeviceLibrary library = bus;
    if (withoutPermission()) {
        library.getProductString = refusedString;
        library.openByIndex = refusedOpen;
    }
    const std::string directory = environmentValue("TAVRIX_SIM_OUTCOME_DIR");
    if (directory.empty()) return library;
    Recorder& r = recorder();
    r.bus = bus;
    r.directory = directory;
    r.ports.clear();
    for (const DeviceConfig& device : config.devices) r.ports.push_back(device.portPath);
    library.writeBytes = recordedWrite;
    library.closeHandle = recordedClose;
    return library;
}

DeviceDetailsQuery sweepDeviceDetails() {
    DeviceDetailsQuery bus = simulatedDeviceDetails();
    if (!withoutPermission()) return bus;
    return [bus](uint32_t index, bool testAccess, DeviceDetails& details) {
        if (!bus(index, testAccess, details)) return false;
        details.access = DeviceAccess::PermissionDenied;
        return true;
    };
}

bool replaceFileWhole(const std::string& path, const std::string& text) {
    const std::string fresh = path + ".new";
    {
        std::ofstream out(fresh, std::ios::trunc | std::ios::binary);
        out << text;
        if (!out) return false;
    }
    std::error_code error;
    std::filesystem::rename(fresh, path, error);
    return !error;
}

bool readUnitOutcome(const std::string& directory, const std::string& port, UnitOutcome& outcome) {
    std::ifstream in(std::filesystem::path(directory) / port);
    if (!in) return false;
    std::map<std::string, uint64_t> fields;
    std::string name;
    uint64_t value = 0;
    while (in >> name >> value) fields[name] = value;
    if (fields.size() < 5) return false;
    outcome.port = port;
    outcome.signatureValid = fields["signature_valid"] != 0;
    outcome.flashHash = fields["flash_hash"];
    outcome.resets = static_cast<unsigned>(fields["resets"]);
    outcome.writesBegun = static_cast<unsigned>(fields["writes_begun"]);
    outcome.requests = static_cast<unsigned>(fields["requests"]);
    return true;
}

}  // namespace tavrix::sim
