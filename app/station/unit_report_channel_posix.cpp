#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/station/unit_channel.h"
#include "app/station/unit_report_channel.h"

namespace tavrix {

bool openUnitReportChannel() {
    const char* station = std::getenv(stationProcessVariable);
    if (!station || std::atol(station) != static_cast<long>(getppid())) return false;
    struct stat report {};
    if (fstat(unitReportDescriptor, &report) != 0 || !S_ISFIFO(report.st_mode)) return false;
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
    fcntl(unitReportDescriptor, F_SETFL, fcntl(unitReportDescriptor, F_GETFL) | O_NONBLOCK);
    fcntl(unitReportDescriptor, F_SETFD, FD_CLOEXEC);
    // Orphaned between the first look and the death signal: no station.
    return std::atol(station) == static_cast<long>(getppid());
}

void writeUnitReport(const std::string& line, bool droppable) {
    for (std::size_t written = 0; written < line.size();) {
        const ssize_t count =
            ::write(unitReportDescriptor, line.data() + written, line.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // A line begun is finished, or the station would read two as one.
        if (count < 0 && errno == EAGAIN && (!droppable || written > 0)) {
            pollfd room{unitReportDescriptor, POLLOUT, 0};
            poll(&room, 1, -1);
            continue;
        }
        return;  // dropped, or the station is gone: the update goes on regardless
    }
}

}  // namespace tavrix
