// The emulator's uevents reach listeners that libusb opens and closes
// beneath them without ending the test program.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tavrix::testing {
namespace {

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

int connectTo(int socket, const std::string& path) {
    const sockaddr_un address = addressOf(path);
    return connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

TEST(UeventDelivery, ListenersThatWentHearNothingAndStopNoOne) {
    const char* temporary = std::getenv("TMPDIR");
    std::string folder = std::string(temporary ? temporary : "/tmp") + "/uevent-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string listenerPath = folder + "/event7";

    // A listener that closes after the sender has connected.
    const int listener = socket(AF_UNIX, SOCK_RAW, 0);
    const sockaddr_un listenerAddress = addressOf(listenerPath);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&listenerAddress),
                   sizeof listenerAddress), 0);
    const int sender = socket(AF_UNIX, SOCK_RAW | SOCK_NONBLOCK, 0);
    ASSERT_EQ(connectTo(sender, listenerPath), 0);
    close(listener);
    char event[] = "add@/devices/usb1/1-1";
    iovec part{event, sizeof event};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    EXPECT_EQ(sendmsg(sender, &message, 0), static_cast<ssize_t>(sizeof event));
    close(sender);

    // A listener whose file is gone and does not come back.
    unlink(listenerPath.c_str());
    const int late = socket(AF_UNIX, SOCK_RAW | SOCK_NONBLOCK, 0);
    EXPECT_EQ(connectTo(late, listenerPath), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    // Any other missing socket is missing.
    EXPECT_EQ(connectTo(late, folder + "/control"), -1);
    EXPECT_EQ(errno, ENOENT);
    close(late);
    rmdir(folder.c_str());
}

}  // namespace
}  // namespace tavrix::testing
