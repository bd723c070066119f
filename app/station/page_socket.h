#pragma once
// The page's listening socket, where Windows and POSIX sockets differ;
// pageHostName (page_server.h) is beside it in each system's file.
// httplib.h names the socket type socket_t, outside its namespace.
#include <httplib.h>

namespace tavrix {

// No second station may listen on the page's port, yet a station started
// again binds at once.
void preparePageSocket(socket_t socket);

}  // namespace tavrix
