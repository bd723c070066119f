// The libusb layer's receive queue on its own: bounded against a device
// that streams, and a queue check that sleeps until the reader brings news.
#include <gtest/gtest.h>

#include <libusb.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "backends/libusb/receive_queue.h"

namespace tavrix {
namespace {

using namespace std::chrono_literals;

// Longer than any test run may take: a check that should return at once
// but waits would show as a hung test, never as a slow pass.
constexpr auto forever = std::chrono::microseconds(std::chrono::hours(1));

void append(ReceiveQueue& queue, std::size_t count, uint8_t value = 0x5A) {
    const std::vector<uint8_t> bytes(count, value);
    appendReceived(queue, bytes.data(), bytes.size());
}

TEST(ReceiveQueue, AStreamingDeviceOverflowsItUntilAFlush) {
    ReceiveQueue queue;
    uint32_t count = 0;
    // Full to the last byte is still a queue.
    for (std::size_t sent = 0; sent < receiveQueueCapacity; sent += 4096) append(queue, 4096);
    ASSERT_EQ(countQueued(queue, 0us, count), 0);
    EXPECT_EQ(count, receiveQueueCapacity);

    // One byte more and what is queued no longer says what the device sent.
    append(queue, 1);
    append(queue, 4096);
    EXPECT_EQ(countQueued(queue, forever, count), LIBUSB_ERROR_OVERFLOW);
    EXPECT_EQ(count, 0u);
    EXPECT_LE(queue.bytes.size(), receiveQueueCapacity);
    // It stays an error until the flush, whatever is read meanwhile.
    uint8_t byte = 0;
    takeQueued(queue, &byte, 1);
    EXPECT_EQ(countQueued(queue, forever, count), LIBUSB_ERROR_OVERFLOW);

    clearQueued(queue);
    EXPECT_EQ(countQueued(queue, 0us, count), 0);
    EXPECT_EQ(count, 0u);
    // The next reply is counted and read as usual.
    append(queue, 9, 0x84);
    ASSERT_EQ(countQueued(queue, forever, count), 0);
    EXPECT_EQ(count, 9u);
    std::array<uint8_t, 9> reply{};
    EXPECT_TRUE(takeQueued(queue, reply.data(), 9));
    EXPECT_EQ(reply[8], 0x84);
}

// A check returns at once when it has something new to tell: bytes the
// previous check did not report, or bytes left over after a read.
TEST(ReceiveQueue, ACheckWithNewsReturnsAtOnce) {
    ReceiveQueue queue;
    uint32_t count = 0;
    append(queue, 1);
    ASSERT_EQ(countQueued(queue, forever, count), 0);
    EXPECT_EQ(count, 1u);
    append(queue, 2);
    ASSERT_EQ(countQueued(queue, forever, count), 0);
    EXPECT_EQ(count, 3u);
    // A read starts the next exchange; the surplus is its news.
    uint8_t byte = 0;
    ASSERT_TRUE(takeQueued(queue, &byte, 1));
    ASSERT_EQ(countQueued(queue, forever, count), 0);
    EXPECT_EQ(count, 2u);
    markReceptionFailed(queue, LIBUSB_ERROR_NO_DEVICE);
    std::array<uint8_t, 2> rest{};
    ASSERT_TRUE(takeQueued(queue, rest.data(), 2));
    EXPECT_EQ(countQueued(queue, forever, count), LIBUSB_ERROR_NO_DEVICE);
}

// Once reception has failed, a check with nothing new to report says so
// instead of repeating the count, which would send the caller's polling
// loop round at full speed until its time ran out. Bytes it has not seen
// are reported once first; every queued byte can still be read.
TEST(ReceiveQueue, AfterAFailureACheckWithoutNewsReportsTheFailure) {
    struct Case {
        const char* name;
        std::size_t reported;    // bytes a check reported before the failure
        std::size_t unreported;  // bytes that came after that check
        std::size_t read;        // bytes read after that check
    };
    for (const Case& c : {Case{"part of a reply, reported", 5, 0, 0},
                          Case{"more since the last check", 5, 3, 0},
                          Case{"left over after a read", 5, 0, 2}}) {
        SCOPED_TRACE(c.name);
        ReceiveQueue queue;
        uint32_t count = 0;
        append(queue, c.reported);
        ASSERT_EQ(countQueued(queue, forever, count), 0);
        append(queue, c.unreported);
        std::array<uint8_t, 8> bytes{};
        if (c.read > 0) {
            ASSERT_TRUE(takeQueued(queue, bytes.data(), static_cast<uint32_t>(c.read)));
        }
        markReceptionFailed(queue, LIBUSB_ERROR_IO);

        const std::size_t left = c.reported + c.unreported - c.read;
        if (c.unreported > 0 || c.read > 0) {
            ASSERT_EQ(countQueued(queue, forever, count), 0);
            EXPECT_EQ(count, left);
        }
        EXPECT_EQ(countQueued(queue, forever, count), LIBUSB_ERROR_IO);
        EXPECT_EQ(countQueued(queue, forever, count), LIBUSB_ERROR_IO);
        EXPECT_TRUE(takeQueued(queue, bytes.data(), static_cast<uint32_t>(left)));
    }
}

// With part of a reply queued and already reported, the caller's polling
// loop must sleep until the reader brings the rest, not spin on the same
// count. The reader's bytes wake it long before the (endless) bound.
TEST(ReceiveQueue, ACheckWithoutNewsSleepsUntilTheReaderQueuesMore) {
    for (const std::size_t alreadyReported : {std::size_t{0}, std::size_t{1}}) {
        ReceiveQueue queue;
        uint32_t count = 0;
        if (alreadyReported) {
            append(queue, alreadyReported);
            ASSERT_EQ(countQueued(queue, forever, count), 0);
        }
        std::thread reader([&] {
            // Late enough that a check which does not wait has long returned.
            std::this_thread::sleep_for(50ms);
            append(queue, 1);
        });
        EXPECT_EQ(countQueued(queue, forever, count), 0);
        EXPECT_EQ(count, alreadyReported + 1);
        reader.join();
    }
}

}  // namespace
}  // namespace tavrix
