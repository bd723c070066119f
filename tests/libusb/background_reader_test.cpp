// The reader's transfer against a close that gives up waiting for it:
// whatever libusb does later, its callback must find live memory, and the
// last one to let go frees it. libusb's completions are played by hand.
#include <gtest/gtest.h>

#include <libusb.h>

#include <chrono>
#include <memory>
#include <thread>

#include "backends/libusb/background_reader.h"

namespace tavrix {
namespace {

using namespace std::chrono_literals;

// A reader whose transfer counts as in flight, as after startReader; it is
// never submitted, so only the test completes it.
std::shared_ptr<BackgroundReader> readerInFlight() {
    auto reader = std::make_shared<BackgroundReader>();
    reader->transfer = libusb_alloc_transfer(0);
    reader->buffer.assign(64, 0);
    libusb_fill_bulk_transfer(reader->transfer, nullptr, 0x81, reader->buffer.data(),
                              static_cast<int>(reader->buffer.size()), readerDone, reader.get(), 0);
    reader->active = true;
    return reader;
}

void complete(libusb_transfer* transfer, libusb_transfer_status status, int length = 0) {
    transfer->status = status;
    transfer->actual_length = length;
    readerDone(transfer);
}

TEST(BackgroundReader, ACloseThatGivesUpLeavesTheReaderToItsCallback) {
    // However the transfer comes back at last: cancelled, with data, or
    // with the device gone.
    for (const auto status :
         {LIBUSB_TRANSFER_CANCELLED, LIBUSB_TRANSFER_COMPLETED, LIBUSB_TRANSFER_NO_DEVICE}) {
        auto reader = readerInFlight();
        libusb_transfer* transfer = reader->transfer;
        EXPECT_FALSE(stopReader(reader, 0ms));
        const std::weak_ptr<BackgroundReader> watched = reader;
        reader.reset();  // the open device is gone
        ASSERT_FALSE(watched.expired()) << "status " << status;

        // ASan sees it if the callback touches freed memory, or leaks.
        complete(transfer, status, status == LIBUSB_TRANSFER_COMPLETED ? 3 : 0);
        EXPECT_TRUE(watched.expired()) << "status " << status;
    }
}

TEST(BackgroundReader, ACloseThatSeesTheReaderStopFreesItself) {
    auto reader = readerInFlight();
    libusb_transfer* transfer = reader->transfer;
    std::thread eventThread([transfer] {
        std::this_thread::sleep_for(20ms);
        complete(transfer, LIBUSB_TRANSFER_CANCELLED);
    });
    // Far longer than the callback can take; it ends the wait.
    EXPECT_TRUE(stopReader(reader, std::chrono::hours(1)));
    eventThread.join();
    EXPECT_EQ(reader->transfer, nullptr);
    EXPECT_EQ(reader.use_count(), 1);
    EXPECT_FALSE(reader->ownedByCallback);
}

// A stalled transfer waits, out of flight, for the caller's thread to clear
// the halt. Nothing will complete it, so a close must free it itself rather
// than wait for a callback that never comes.
TEST(BackgroundReader, ACloseFreesAReaderThatWaitsForItsHaltToBeCleared) {
    auto reader = readerInFlight();
    complete(reader->transfer, LIBUSB_TRANSFER_STALL);
    EXPECT_TRUE(stopReader(reader, 0ms));
    EXPECT_EQ(reader->transfer, nullptr);
    EXPECT_FALSE(reader->ownedByCallback);
}

}  // namespace
}  // namespace tavrix
