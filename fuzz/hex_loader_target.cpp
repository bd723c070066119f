// Whatever the text, the loader must stay inside it and inside the flash
// image, never touch the bootloader's pages, mark exactly the pages it
// wrote, and give the same result twice.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "device/update_job.h"
#include "fuzz/fuzz_targets.h"
#include "image/hex_loader.h"

namespace tavrix::fuzz {

namespace {

struct Loaded {
    FlashImage image{};
    PageMap map{};
    bool accepted = false;
    HexLoadError error;
};

void load(std::string_view text, Loaded& result) {
    result.image.fill(0xFF);
    result.map.fill(0);
    result.accepted = loadHexText(text, result.image, result.map, &result.error);
}

bool pageUntouched(const FlashImage& image, unsigned page) {
    static const std::array<uint8_t, pageSize> erased = [] {
        std::array<uint8_t, pageSize> bytes{};
        bytes.fill(0xFF);
        return bytes;
    }();
    return std::memcmp(image.data() + page * pageSize, erased.data(), pageSize) == 0;
}

}  // namespace

int hexLoaderTarget(const uint8_t* data, std::size_t size) {
    // An exact-size copy, so that any read past the text's end is caught.
    const auto copy = std::make_unique<char[]>(size);
    std::copy_n(data, size, copy.get());
    const std::string_view text(copy.get(), size);

    // Kept between inputs: two flash images per input are costly to allocate.
    static Loaded first;
    static Loaded second;
    load(text, first);
    load(text, second);
    require(first.accepted == second.accepted && first.image == second.image &&
                first.map == second.map,
            "two loads of one text differ");
    require(first.accepted == (first.error.error == HexError::None),
            "the error report disagrees with the result");
    if (!first.accepted)
        require(first.error.recordStart < size || size == 0, "error position beyond the text");

    for (unsigned page = 0; page < pageCount; ++page) {
        require(first.map[page] <= 1, "a page flag other than 0 or 1");
        if (page < firstApplicationPage) {
            require(first.map[page] == 0 && pageUntouched(first.image, page),
                    "a bootloader page was written or marked");
            continue;
        }
        // A data byte of 0xFF marks its page without changing it.
        require(first.map[page] == 1 || pageUntouched(first.image, page),
                "a written page is not marked");
    }
    return 0;
}

}  // namespace tavrix::fuzz
