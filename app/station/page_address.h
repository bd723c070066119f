#pragma once
// Where the station's page listens: --http [ADDRESS:]PORT. A port alone
// means loopback only; any other address must be named, as an IP address
// ("0.0.0.0", "192.168.1.20", "[::]") or "localhost".
#include <string>

namespace tavrix {

struct PageAddress {
    std::string host = "127.0.0.1";  // as the socket is bound: no brackets
    int port = 0;                    // 0: a free one, chosen when bound
};

// False with `error` in the program's words when text is malformed.
bool parsePageAddress(const std::string& text, PageAddress& address, std::string& error);

// Whether a request's Host header names this page: localhost, an IP
// address (which no DNS rebinding can forge), or the address it listens
// on; with the port or without. An empty header is refused.
bool pageHostAllowed(const std::string& hostHeader, const PageAddress& listening);

// "127.0.0.1:8080", "[::1]:8080": as a browser would address it.
std::string pageAuthority(const PageAddress& address);

}  // namespace tavrix
