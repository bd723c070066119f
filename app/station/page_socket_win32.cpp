// httplib.h has brought in winsock2.h and started Winsock (WSAStartup).
#include "app/station/page_server.h"
#include "app/station/page_socket.h"

namespace tavrix {

// Windows binds a port in TIME_WAIT anyway; its SO_REUSEADDR would let
// another program take the port from under the station, so the port is
// held exclusively instead.
void preparePageSocket(socket_t socket) {
    BOOL yes = TRUE;
    setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
}

std::string pageHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace tavrix
