// The inhibitor against system buses that misbehave (a full listen queue,
// hostile_bus.py's stand-ins): each ends in a failure whose reason says
// what happened, holding nothing and leaking no descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/session/shutdown_inhibitor.h"

extern char** environ;

// For LeakSanitizer (the asan preset): libsystemd 252 drops a message whose
// descriptors its header does not declare without freeing their list
// (hellowithdescriptor below). That memory is not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libsystemd.so.0\n";
}

namespace tavrix {
namespace {

int openDescriptors() {
    int count = 0;
    if (DIR* listing = opendir("/proc/self/fd")) {
        while (readdir(listing)) ++count;
        closedir(listing);
    }
    return count;
}

// A listening socket named in DBUS_SYSTEM_BUS_ADDRESS for the test's length.
class MisbehavingBus : public ::testing::Test {
protected:
    void SetUp() override {
        path = ::testing::TempDir() + "misbehaving-bus-" + std::to_string(getpid());
        unlink(path.c_str());
        // Above 3, so that handing it to the stand-in as 3 is a real dup2.
        const int made = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        listening = fcntl(made, F_DUPFD_CLOEXEC, 10);
        close(made);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The smallest queue: one connection waiting fills it.
        ASSERT_EQ(listen(listening, 0), 0);
        if (const char* before = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) kept = before;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    }

    void TearDown() override {
        if (standIn > 0) {
            kill(standIn, SIGKILL);
            waitpid(standIn, nullptr, 0);
        }
        for (const int waiting : queued) close(waiting);
        close(listening);
        unlink(path.c_str());
        if (kept)
            setenv("DBUS_SYSTEM_BUS_ADDRESS", kept->c_str(), 1);
        else
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    // hostile_bus.py MODE takes the next connection.
    void serve(const char* mode) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, listening, 3);
        char python[] = "/usr/bin/python3";
        char script[] = TAVRIX_HOSTILE_BUS;
        std::string modeText = mode;
        char* arguments[] = {python, script, modeText.data(), nullptr};
        ASSERT_EQ(posix_spawn(&standIn, python, &actions, nullptr, arguments, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // The stand-in's own verdict: it exits 0 once it was asked what it expected.
    int standInExit() {
        int status = -1;
        waitpid(standIn, &status, 0);
        standIn = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string path;
    int listening = -1;
    pid_t standIn = -1;
    std::vector<int> queued;
    std::optional<std::string> kept;
};

// A bus too busy to take the connection says so, not that a transport
// endpoint is not connected, and costs no deadline.
TEST_F(MisbehavingBus, AFullListenQueueIsSaidAsSuch) {
    for (int tries = 0; tries < 64; ++tries) {
        const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
            close(client);
            break;
        }
        queued.push_back(client);
    }
    ASSERT_FALSE(queued.empty());
    const int before = openDescriptors();
    ShutdownInhibitor inhibitor;
    std::string error;
    EXPECT_FALSE(holdShutdownInhibitor(inhibitor, error));
    EXPECT_EQ(error, "the system bus at unix:path=" + path +
                         " takes no more connections now (its listen queue is full)");
    EXPECT_EQ(inhibitor.descriptor, -1);
    EXPECT_EQ(openDescriptors(), before);
}

struct HostileCase {
    const char* mode;
    const char* error;
    // libsystemd (252) drops a message with descriptors its header does not
    // declare, and leaves them open: nothing this side can close them.
    int droppedBySdBus = 0;
};

void PrintTo(const HostileCase& hostile, std::ostream* out) {
    *out << hostile.mode;
}

class HostileBus : public MisbehavingBus, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileBus, FailsWithAReasonAndHoldsNothing) {
    const int before = openDescriptors();
    serve(GetParam().mode);
    ShutdownInhibitor inhibitor;
    std::string error;
    EXPECT_FALSE(holdShutdownInhibitor(inhibitor, error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(inhibitor.descriptor, -1);
    EXPECT_LE(openDescriptors(), before + GetParam().droppedBySdBus);
    EXPECT_EQ(standInExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HostileBus,
    ::testing::Values(
        // sd-bus drops that Hello, so the well-formed Inhibit answer after it
        // breaks the order and is refused: never an inhibitor from it.
        HostileCase{"hello-with-descriptor", "the system bus connection failed: Input/output error",
                    1},
        // The bus's text reaches a terminal only escaped.
        HostileCase{"inhibit-refused",
                    "logind: org.freedesktop.login1.Refused: no\\x1B]0;owned\\x07 way \\\\ here"},
        HostileCase{"inhibit-without-descriptor", "logind: the reply carried no descriptor"}),
    [](const ::testing::TestParamInfo<HostileCase>& test) {
        std::string name;
        for (const char* c = test.param.mode; *c; ++c)
            if (*c != '-') name += *c;
        return name;
    });

}  // namespace
}  // namespace tavrix
