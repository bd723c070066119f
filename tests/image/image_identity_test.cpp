// The identity reader on its own: a page number is a byte, the flash image
// ends at pageCount, and a page past that end must not be read.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "image/image_identity.h"

namespace tavrix {
namespace {

// The flash image with memory right behind it that looks like an identity,
// so a reader that runs past the image's end shows it in its result.
struct ImageWithTail {
    FlashImage image{};
    std::array<uint8_t, 256 * pageSize - flashSize> tail{};
};

struct RangeCase {
    const char* name;
    uint8_t page;
    uint8_t deviceCode;  // 0: no identity
};

const RangeCase rangeCases[] = {
    {"LastPageOfTheImage", pageCount - 1, 0x84},
    {"FirstPagePastTheEnd", pageCount, 0},
    {"LargestPageNumber", 255, 0},
};

class IdentityPageRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(IdentityPageRange, ReadsOnlyInsideTheImage) {
    auto memory = std::make_unique<ImageWithTail>();
    memory->image.fill(0x84);
    memory->tail.fill(0x84);
    const ImageIdentity identity = readImageIdentity(memory->image, GetParam().page);
    EXPECT_EQ(identity.deviceCode, GetParam().deviceCode);
    EXPECT_EQ(isKnownDeviceCode(identity.deviceCode), GetParam().deviceCode != 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, IdentityPageRange, ::testing::ValuesIn(rangeCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavrix
