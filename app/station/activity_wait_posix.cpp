#include <poll.h>

#include <cerrno>

#include "app/station/activity_wait.h"

namespace tavrix {

bool waitForReadable(const std::vector<int>& descriptors, int milliseconds) {
    std::vector<pollfd> watched;
    for (const int descriptor : descriptors) watched.push_back({descriptor, POLLIN, 0});
    return poll(watched.data(), watched.size(), milliseconds) >= 0 || errno == EINTR;
}

}  // namespace tavrix
