#pragma once
// The station's wait for something to read: a stop taken, or a line from a
// unit's process. One implementation per platform.
#include <vector>

namespace tavrix {

// Waits up to milliseconds until one of the descriptors can be read (or its
// writer has gone). False when the wait itself failed.
bool waitForReadable(const std::vector<int>& descriptors, int milliseconds);

}  // namespace tavrix
