#pragma once
// Each record's key: a version 4 UUID from the kernel's random source, so
// that stations writing at once (and, later, one line's shared database)
// never pick the same key.
#include <array>
#include <cstdint>
#include <string>

namespace tavrix {

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"; false with why when no random
// bytes could be had.
bool newRecordId(std::string& id, std::string& why);
// Sixteen random bytes as such a UUID, its version and variant set: what
// each system's newRecordId makes of its random source's bytes.
std::string versionFourIdText(std::array<uint8_t, 16> bytes);

}  // namespace tavrix
