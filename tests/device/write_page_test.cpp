// WritePage: erase, two 256-byte halves with two status bytes each, and the
// device's page CRC after half 1, through every path of its replies.
#include <gtest/gtest.h>

#include "device/bootloader_commands.h"
#include "device/crc16.h"
#include "tests/sim/bus_fixture.h"

namespace tavrix::test {
namespace {

using sim::FaultKind;
using sim::Operation;

constexpr uint8_t page = 10;
constexpr uint32_t crcSentinel = 0xDEADBEEF;
const int writeBlock = commandOf(BootloaderCommand::WriteBlock);

enum class Crc { Delivered, Unchanged, OffByOne, Any };

struct WritePageCase {
    const char* name;
    std::vector<sim::Fault> faults;
    bool flashKeys;
    bool result;
    Crc crc;
    std::size_t blocksSent;  // attempted, failed ones included
};

// With every service time zero each reply is there at the first queue check,
// so the n-th check or read of a WriteBlock is: half 0 status 1, status 2,
// half 1 status 1, status 2, CRC.
const WritePageCase writePageCases[] = {
    {"AllRepliesArrive", {}, true, true, Crc::Delivered, 2},
    {"SetPageRefused",
     {fault(FaultKind::BadStatus, Operation::WriteBytes, commandOf(BootloaderCommand::SetPage))},
     true, false, Crc::Unchanged, 0},
    // An unconfirmed selection could put the page's data into another page.
    {"SetPageAnswerNeverComes",
     {fault(FaultKind::ReplyNeverComes, Operation::WriteBytes,
            commandOf(BootloaderCommand::SetPage))},
     true, false, Crc::Unchanged, 0},
    {"EraseRefusedWithoutFlashKeys", {}, false, false, Crc::Unchanged, 0},
    {"HalfZeroWriteFails", {fault(FaultKind::CallFails, Operation::WriteBytes, writeBlock)}, true,
     false, Crc::Unchanged, 1},
    {"HalfZeroStatusNeverComes",
     {fault(FaultKind::ReplyNeverComes, Operation::WriteBytes, writeBlock)}, true, true,
     Crc::Delivered, 2},
    // Half 0's replies stay queued and spoil half 1's; the result is false anyway.
    {"QueueErrorInHalfZero",
     {fault(FaultKind::CallFails, Operation::CheckReceiveQueue, writeBlock)}, true, false, Crc::Any,
     2},
    {"FirstStatusNonZero", {fault(FaultKind::BadStatus, Operation::WriteBytes, writeBlock)}, true,
     false, Crc::Unchanged, 1},
    {"SecondStatusReadFails", {fault(FaultKind::CallFails, Operation::ReadBytes, writeBlock, 2)},
     true, false, Crc::Unchanged, 1},
    {"HalfOneRepliesLate", {fault(FaultKind::ReplyLate, Operation::WriteBytes, writeBlock, 2)},
     true, true, Crc::Unchanged, 2},
    {"QueueErrorBeforeCrc",
     {fault(FaultKind::CallFails, Operation::CheckReceiveQueue, writeBlock, 5)}, true, false,
     Crc::Unchanged, 2},
    {"CrcReadFails", {fault(FaultKind::CallFails, Operation::ReadBytes, writeBlock, 5)}, true,
     false, Crc::Unchanged, 2},
    {"WrongCrc", {fault(FaultKind::WrongCrc, Operation::WriteBytes, writeBlock)}, true, true,
     Crc::OffByOne, 2},
};

class WritePageTest : public BusTest, public ::testing::WithParamInterface<WritePageCase> {};

TEST_P(WritePageTest, HalvesAndCrc) {
    const WritePageCase& c = GetParam();
    sim::BusConfig config = busWith(sim::Mode::Bootloader);
    config.timing.roundTripMicroseconds = 0;
    config.timing.pageEraseMicroseconds = 0;
    config.timing.blockWriteMicroseconds = 0;
    config.faults = c.faults;
    setUpAndOpen(config);
    for (std::size_t i = 0; i < job.flashImage.size(); ++i)
        job.flashImage[i] = static_cast<uint8_t>(i * 7 + 3);
    if (c.flashKeys) {
        ASSERT_TRUE(SetFlashKeys(job, flashKeyFirst, flashKeySecond));
    }

    uint32_t crc = crcSentinel;
    EXPECT_EQ(WritePage(job, job.flashImage, page, crc), c.result);

    const uint8_t* pageData = job.flashImage.data() + page * pageSize;
    const uint16_t expected = crc16Kermit(pageData, pageSize);
    switch (c.crc) {
        case Crc::Delivered: EXPECT_EQ(crc, expected); break;
        case Crc::Unchanged: EXPECT_EQ(crc, crcSentinel); break;
        case Crc::OffByOne: EXPECT_EQ(crc, static_cast<uint16_t>(expected + 1)); break;
        case Crc::Any: break;
    }
    const auto blocks = writesOf(BootloaderCommand::WriteBlock);
    ASSERT_EQ(blocks.size(), c.blocksSent);
    for (std::size_t half = 0; half < blocks.size(); ++half) {
        ASSERT_EQ(blocks[half].size(), writeBlockRequestSize);
        EXPECT_EQ(blocks[half][1], half);
        EXPECT_TRUE(std::equal(blocks[half].begin() + 2, blocks[half].end(),
                               pageData + half * halfPageSize));
    }
    if (c.crc == Crc::Delivered) {
        const FlashImage flash = sim::deviceFlash(0);
        EXPECT_TRUE(std::equal(pageData, pageData + pageSize, flash.begin() + page * pageSize));
    }
    EXPECT_TRUE(warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, WritePageTest, ::testing::ValuesIn(writePageCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct PageRangeCase {
    const char* name;
    uint8_t page;
    bool inside;
};

const PageRangeCase pageRangeCases[] = {
    {"LastPageOfTheImage", pageCount - 1, true},
    {"FirstPagePastTheEnd", pageCount, false},
    {"LargestPageNumber", 255, false},
};

class WritePageRange : public BusTest, public ::testing::WithParamInterface<PageRangeCase> {};

// Outside the image there is nothing to send: no request at all, not even
// the page selection, whatever the device would make of it.
TEST_P(WritePageRange, SendsNothingForAPageOutsideTheImage) {
    const PageRangeCase& c = GetParam();
    setUpAndOpen(busWith(sim::Mode::Bootloader));
    ASSERT_TRUE(SetFlashKeys(job, flashKeyFirst, flashKeySecond));
    const std::size_t before = sim::callRecords().size();
    uint32_t crc = crcSentinel;
    EXPECT_EQ(WritePage(job, job.flashImage, c.page, crc), c.inside);
    EXPECT_EQ(countOf(callsFrom(before), Operation::WriteBytes) > 0, c.inside);
    if (!c.inside) {
        EXPECT_EQ(crc, crcSentinel);
    }
    EXPECT_TRUE(warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(Pages, WritePageRange, ::testing::ValuesIn(pageRangeCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavrix::test
