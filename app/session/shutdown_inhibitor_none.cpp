// Builds without Qt D-Bus: no inhibitor is ever held.
#include "app/session/shutdown_inhibitor.h"

namespace tavrix {

bool holdShutdownInhibitor(ShutdownInhibitor&, std::string& error) {
    error = "this build has no D-Bus support";
    return false;
}

void releaseShutdownInhibitor(ShutdownInhibitor& inhibitor) {
    inhibitor.descriptor = -1;
}

}  // namespace tavrix
