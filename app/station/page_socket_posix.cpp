#include <sys/socket.h>
#include <unistd.h>

#include "app/station/page_server.h"
#include "app/station/page_socket.h"

namespace tavrix {

// SO_REUSEADDR alone: a port left in TIME_WAIT binds at once, but no two
// stations can listen on one port (httplib would allow SO_REUSEPORT).
void preparePageSocket(socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::string pageHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace tavrix
