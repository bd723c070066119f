#include "image/scramble.h"

namespace tavrix {

std::string descrambleText(const uint8_t* stored, std::size_t size, const DescrambleTableType& table) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t value = stored[i];
        if (value >= lowestStoredValue && value <= highestStoredValue)
            text[i] = static_cast<char>(table[value - lowestStoredValue]);
    }
    return text;
}

}  // namespace tavrix
