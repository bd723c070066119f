// Windows: the station is not built yet; --all and --station say so and
// leave every device untouched.
#include <cstdio>

#include "app/console/console_host.h"
#include "app/station/station.h"

namespace tavrix {

int runStation(const StationOptions&) {
    std::fprintf(stderr,
                 "tavrix-update: --all and --station are not available in the Windows program "
                 "yet; update one unit at a time (--list, then --index N)\n");
    return exitUsage;
}

}  // namespace tavrix
