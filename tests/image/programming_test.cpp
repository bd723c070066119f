// The programming sequence against the simulated device: its exact traffic,
// each failing step with its one message, and the signature read-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <ostream>

#include "device/crc16.h"
#include "device_fixture.h"
#include "image/image_check.h"
#include "image/programming.h"
#include "image/version_policy.h"
#include "tests/support/sim_fault.h"

namespace tavrix {
namespace {

using Request = std::vector<uint8_t>;
using testing::bootloaderDevice;

constexpr uint8_t signaturePage0x84 = 0x7C;

Request setPage(unsigned page) { return {0x01, static_cast<uint8_t>(page)}; }
const Request erase{0x02};
const Request getInfo{0x00};
const Request setKeys{0x06, flashKeyFirst, flashKeySecond};
const Request clearKeys{0x06, 0x00, 0x00};
const Request writeSignature{0x07, validationSignature & 0xFF, validationSignature >> 8};

// Sized once and filled, not grown by insert: gcc 12 at -O2 sees the grow
// path copy past the two-byte start and stops the build (-Warray-bounds).
Request writeBlock(const FlashImage& image, unsigned page, uint8_t half) {
    Request request(writeBlockRequestSize);
    request[0] = 0x03;
    request[1] = half;
    const auto* start = image.data() + page * pageSize + half * halfPageSize;
    std::copy(start, start + halfPageSize, request.begin() + 2);
    return request;
}

void appendPageWrite(std::vector<Request>& traffic, const FlashImage& image, unsigned page) {
    traffic.insert(traffic.end(), {setPage(page), erase, writeBlock(image, page, 0),
                                   writeBlock(image, page, 1)});
}

bool samePage(const FlashImage& a, const FlashImage& b, unsigned page) {
    return std::equal(a.begin() + page * pageSize, a.begin() + (page + 1) * pageSize,
                      b.begin() + page * pageSize);
}

class Programming : public testing::DeviceFixture {
protected:
    // Data in pages 9, 12 and the signature page; also marks in page 5 and
    // page 125, which the sequence must never touch.
    void loadSmallImage() {
        job.flashImage.fill(0xFF);
        job.pageMap.fill(0);
        for (unsigned page : {5u, 9u, 12u, unsigned{signaturePage0x84}, 125u}) {
            job.pageMap[page] = 1;
            for (unsigned i = 0; i < 40; ++i)
                job.flashImage[page * pageSize + i * 7] = static_cast<uint8_t>(page + i);
        }
    }
};

TEST_F(Programming, WritesMarkedPagesBetweenNineAndTheSignaturePage) {
    openOn(bootloaderDevice());
    loadSmallImage();
    ASSERT_TRUE(programDevice(job));

    std::vector<Request> expected{setKeys, setPage(signaturePage0x84), erase};
    for (unsigned page : {9u, 12u, unsigned{signaturePage0x84}})
        appendPageWrite(expected, job.flashImage, page);
    expected.insert(expected.end(), {writeSignature, getInfo, clearKeys});
    EXPECT_EQ(newRequests(), expected);

    EXPECT_TRUE(events.empty());
    EXPECT_EQ(progress, (std::vector<std::string>{"1/3", "2/3", "3/3"}));
    const FlashImage flash = sim::deviceFlash(0);
    for (unsigned page : {9u, 12u, unsigned{signaturePage0x84}})
        EXPECT_TRUE(samePage(flash, job.flashImage, page)) << "page " << page;
    EXPECT_EQ(sim::deviceSignature(0), validationSignature);
    EXPECT_FALSE(sim::deviceFlashKeysSet(0));
}

TEST_F(Programming, WithoutPagesInRangeStillRenewsTheSignature) {
    openOn(bootloaderDevice());
    job.flashImage.fill(0xFF);
    job.pageMap.fill(0);
    job.pageMap[125] = 1;
    ASSERT_TRUE(programDevice(job));
    EXPECT_EQ(newRequests(), (std::vector<Request>{setKeys, setPage(signaturePage0x84), erase,
                                                   writeSignature, getInfo, clearKeys}));
    EXPECT_TRUE(progress.empty());
}

struct FailureCase {
    const char* name;
    std::optional<sim::Fault> fault;  // none: the device is closed before programming
    std::vector<std::string> boxes;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

sim::Fault fault(sim::FaultKind kind, BootloaderCommand command, unsigned occurrence = 1) {
    return testing::simFault(kind, sim::Operation::WriteBytes, static_cast<int>(command),
                             occurrence);
}

using sim::FaultKind;
using Command = BootloaderCommand;

// Occurrences count over the whole bus, the open included: the open sends
// GetInfo once, so the read-back of the signature is the second GetInfo.
std::vector<FailureCase> failureCases() {
    return {
        {"no device open", std::nullopt, {"box: Error setting Flash key codes"}},
        {"flash keys refused", fault(FaultKind::BadStatus, Command::SetFlashKeys),
         {"box: Error setting Flash key codes"}},
        {"signature page erase refused", fault(FaultKind::BadStatus, Command::ErasePage),
         {"box: Error erasing Validation Signature page"}},
        {"page write refused", fault(FaultKind::BadStatus, Command::WriteBlock),
         {"box: Error Writing Page"}},
        {"page write cannot be sent", fault(FaultKind::CallFails, Command::WriteBlock, 2),
         {"box: Error Writing Page"}},
        {"wrong page CRC", fault(FaultKind::WrongCrc, Command::WriteBlock),
         {"box: CRC Mismatch on Page "}},
        // The page is compared against 0, which is not its CRC.
        {"page CRC never comes", fault(FaultKind::ReplyNeverComes, Command::WriteBlock, 2),
         {"box: CRC Mismatch on Page "}},
        {"signature write refused", fault(FaultKind::BadStatus, Command::WriteSignature),
         {"box: Error writing Validation Signature"}},
        // Its late status byte shifts the information reply: a fresh reply,
        // read misaligned, with a wrong signature and device code.
        {"signature status late", fault(FaultKind::ReplyLate, Command::WriteSignature),
         {"box: This device has a version of the bootloader firmware that is incompatible with "
          "this bootloader software",
          "box: Validation Signature Mismatch"}},
        // No fresh reply: the signature seen at the open predates the erase
        // and must not confirm anything.
        {"read-back never answered", fault(FaultKind::ReplyNeverComes, Command::GetInfo, 2),
         {"box: Validation Signature Mismatch"}},
        {"read-back cannot be sent", fault(FaultKind::CallFails, Command::GetInfo, 2),
         {"box: Error Sending Code", "box: Error reading device bootloader version",
          "box: Validation Signature Mismatch"}},
        {"flash keys not cleared", fault(FaultKind::BadStatus, Command::SetFlashKeys, 2),
         {"box: Error clearing Flash key codes"}},
    };
}

class ProgrammingFailure : public Programming,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ProgrammingFailure, StopsWithItsOneMessage) {
    const FailureCase& c = GetParam();
    sim::BusConfig config;
    config.devices = {bootloaderDevice()};
    if (c.fault) config.faults = {*c.fault};
    openOn(config);
    if (!c.fault) closeDevice(job);
    loadSmallImage();

    const DeviceInfo infoAtOpen = job.info;
    EXPECT_FALSE(programDevice(job));
    EXPECT_EQ(events, c.boxes);
    if (!c.fault) {
        EXPECT_TRUE(newRequests().empty());
    }
    // Without a fresh reply the record keeps what the device said at the open.
    if (std::string(c.name).starts_with("read-back")) {
        EXPECT_EQ(job.info.signature, infoAtOpen.signature);
        EXPECT_EQ(job.info.deviceCode, infoAtOpen.deviceCode);
        EXPECT_EQ(infoAtOpen.signature, validationSignature) << "the stale value would confirm";
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, ProgrammingFailure, ::testing::ValuesIn(failureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& caseInfo) {
                             std::string name;
                             for (const char* p = caseInfo.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(PageCrc, IsKermitOverAllFiveHundredTwelveBytes) {
    std::array<uint8_t, pageSize> page{};
    EXPECT_EQ(pageCrc(page), 0x0000);  // passes even when no CRC reply comes
    page.fill(0xFF);
    EXPECT_EQ(pageCrc(page), 0x85FE);
    for (unsigned i = 0; i < pageSize; ++i) page[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(pageCrc(page), 0x4997);
}

class BuiltInImage : public testing::DeviceFixture {};

TEST_F(BuiltInImage, ProgramsTheDeviceByteForByteAndItsSignatureVerifies) {
    openOn(bootloaderDevice(1, 0));
    checkImage(job);
    ASSERT_EQ(proceedFlag, 1) << (events.empty() ? "" : events.front());
    applyVersionPolicy(job);
    EXPECT_EQ(proceedFlag, 1);
    EXPECT_TRUE(events.empty());

    const FlashImage flash = sim::deviceFlash(0);
    unsigned marked = 0;
    for (unsigned page = 0; page < pageCount; ++page) {
        if (job.pageMap[page] == 0) continue;
        ++marked;
        EXPECT_TRUE(samePage(flash, job.flashImage, page)) << "page " << page;
    }
    EXPECT_GT(marked, 40u);
    EXPECT_EQ(progress.size(), marked);
    EXPECT_EQ(progress.back(), std::to_string(marked) + "/" + std::to_string(marked));
    EXPECT_EQ(sim::deviceSignature(0), validationSignature);
    EXPECT_EQ(job.info.signature, validationSignature);
    EXPECT_EQ(job.info.appVersionMajor, 1);  // the device now reports the image's version
    EXPECT_EQ(job.info.appVersionMinor, 2);
    EXPECT_FALSE(sim::deviceFlashKeysSet(0));
}

}  // namespace
}  // namespace tavrix
