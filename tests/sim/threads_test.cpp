// The bus under two threads: the library called from a run's thread while a
// test's thread inspects. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "device/bootloader_commands.h"
#include "device/crc16.h"
#include "tests/sim/bus_fixture.h"

namespace tavrix::test {
namespace {

using sim::Mode;

// A run thread programs pages while another thread inspects. Virtual time:
// a run thread the scheduler holds back past a 100 ms reply wait would
// otherwise fail the run, and the test with it.
TEST_F(BusTest, RunAndInspectionOnTwoThreads) {
    setUpAndOpen(busWith(Mode::Bootloader));
    for (std::size_t i = 0; i < job.flashImage.size(); ++i)
        job.flashImage[i] = static_cast<uint8_t>(i * 13);

    // The run starts only once the inspector has looked, so the two overlap
    // whatever the scheduler does with either thread.
    std::atomic<bool> looked{false};
    std::atomic<bool> done{false};
    bool programmed = true;
    std::thread run([&] {
        while (!looked)
            std::this_thread::yield();
        programmed = SetFlashKeys(job, flashKeyFirst, flashKeySecond);
        for (uint8_t page = 9; page < 14 && programmed; ++page) {
            uint32_t crc = 0;
            programmed = WritePage(job, job.flashImage, page, crc) &&
                         crc == crc16Kermit(job.flashImage.data() + page * pageSize, pageSize);
        }
        done = true;
    });
    std::size_t looks = 0;
    std::size_t seen = 0;
    do {
        seen += sim::deviceFlash(0)[9 * pageSize] + sim::callRecords().size() + sim::queuedBytes(0);
        ++looks;
        looked = true;
        std::this_thread::yield();
    } while (!done);
    run.join();
    EXPECT_TRUE(programmed);
    EXPECT_GT(looks, 0u);
    EXPECT_GT(seen, 0u);  // the open's calls at least were seen from this thread
    const FlashImage flash = sim::deviceFlash(0);
    EXPECT_TRUE(std::equal(flash.begin() + 9 * pageSize, flash.begin() + 14 * pageSize,
                           job.flashImage.begin() + 9 * pageSize));
}

}  // namespace
}  // namespace tavrix::test
