#pragma once
// Each record's key: a version 4 UUID from the kernel's random source, so
// that stations writing at once (and, later, one line's shared database)
// never pick the same key.
#include <string>

namespace tavrix {

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"; false with why when no random
// bytes could be had.
bool newRecordId(std::string& id, std::string& why);

}  // namespace tavrix
