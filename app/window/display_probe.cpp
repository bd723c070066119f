#include "app/window/display_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#if TAVRIX_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace tavrix {
namespace {

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// A Wayland display is a socket: an absolute path, or a name in
// XDG_RUNTIME_DIR.
bool waylandReachable(const char* display) {
    std::string path = display;
    if (path.front() != '/') {
        const char* runtimeDir = environment("XDG_RUNTIME_DIR");
        if (!runtimeDir) return false;
        path = std::string(runtimeDir) + "/" + path;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// The whole X handshake, authorisation included, as the toolkit makes it.
// Without libxcb to ask, the name is trusted.
bool xReachable(const char* display) {
#if TAVRIX_HAVE_XCB
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return connected;
#else
    (void)display;
    return true;
#endif
}

bool pluginPresent(const std::string& name, const std::vector<std::string>& directories) {
    for (const std::string& directory : directories)
        if (access((directory + "/libq" + name + ".so").c_str(), R_OK) == 0) return true;
    return false;
}

}  // namespace

bool platformReachable(const std::string& platforms,
                       const std::vector<std::string>& pluginDirectories, std::string& named) {
    named = "QT_QPA_PLATFORM=" + platforms;
    std::istringstream entries(platforms);
    std::string entry;
    while (std::getline(entries, entry, ';')) {
        const std::string name = entry.substr(0, entry.find(':'));
        if (name.empty()) continue;
        if (name == "xcb") {
            const char* x = environment("DISPLAY");
            if (x && xReachable(x)) return true;
            named += std::string(", DISPLAY=") + (x ? x : "");
        } else if (name.rfind("wayland", 0) == 0) {
            const char* wayland = environment("WAYLAND_DISPLAY");
            if (waylandReachable(wayland ? wayland : "wayland-0")) return true;
            named += std::string(", WAYLAND_DISPLAY=") + (wayland ? wayland : "");
        } else if (pluginPresent(name, pluginDirectories)) {
            return true;
        } else {
            named += ": no platform plugin " + name;
        }
    }
    return false;
}

bool displayReachable(std::string& named) {
    named.clear();
    if (const char* wayland = environment("WAYLAND_DISPLAY")) {
        if (waylandReachable(wayland)) return true;
        named = std::string("WAYLAND_DISPLAY=") + wayland;
    }
    if (const char* x = environment("DISPLAY")) {
        if (xReachable(x)) return true;
        named += (named.empty() ? "" : ", ") + std::string("DISPLAY=") + x;
    }
    return false;
}

}  // namespace tavrix
