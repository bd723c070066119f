#include "app/station/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tavrix {
namespace {

bool outputClosed = false;

}  // namespace

bool standardOutputWasClosed() { return outputClosed; }

void openClosedStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
        if (descriptor == STDOUT_FILENO) outputClosed = true;
        // The lowest free number is this one: those below are open.
        const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
}

}  // namespace tavrix
