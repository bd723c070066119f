// The built-in image as our loader sees it, against what Debian's
// python3-intelhex reads from the same HEX file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/hex_loader.h"

namespace tavrix {
namespace {

const std::string python = "/usr/bin/python3";

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    int c = 0;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

TEST(ImageCrossCheck, LoaderAgreesWithIntelhexOnTheBuiltInImage) {
    if (std::system((python + " -c \"import intelhex\"").c_str()) != 0)
        GTEST_SKIP() << python << " cannot import intelhex (Debian package python3-intelhex)";

    const std::string dump = std::string(TEST_OUTPUT_DIR) + "/intelhex-dump.bin";
    const std::string command = python + " \"" + INTELHEX_DUMP_SCRIPT + "\" \"" +
                                TAVRIX_FIRMWARE_HEX_PATH + "\" > \"" + dump + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> reference = readFile(dump);
    ASSERT_EQ(reference.size(), flashSize + pageCount);

    UpdateJob job;
    job.flashImage.fill(0xFF);
    ASSERT_TRUE(loadStoredImage(job));

    unsigned differing = 0;
    for (unsigned address = 0; address < flashSize; ++address)
        if (job.flashImage[address] != reference[address] && differing++ < 10)
            ADD_FAILURE() << "address 0x" << std::hex << address;
    EXPECT_EQ(differing, 0u);
    for (unsigned page = 0; page < pageCount; ++page)
        EXPECT_EQ(job.pageMap[page], reference[flashSize + page]) << "page " << page;
}

}  // namespace
}  // namespace tavrix
