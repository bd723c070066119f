// One simulated bus shared by processes: the messages' checks, and real
// processes (a helper that loads libtavrix-sim.so, and the updater itself)
// on one TAVRIX_SIM_SHARED_BUS. Every wait has a safety bound of tens of
// seconds that only ends a broken run; nothing here is timed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/protocol.h"
#include "sim/shared_bus_messages.h"

extern char** environ;

namespace {

using namespace tavrix::sim;
using SteadyClock = std::chrono::steady_clock;
constexpr auto safetyBound = std::chrono::seconds(90);

// --- The messages --------------------------------------------------------

BusRequestHeader headerOf(BusRequestKind kind, uint32_t first, uint32_t given,
                          uint32_t payloadLength) {
    BusRequest request;
    request.kind = kind;
    request.first = first;
    request.given = given;
    request.payload.resize(payloadLength);
    return encodeRequestHeader(request);
}

TEST(SharedBusMessages, AHostTakesNoLengthOnTrust) {
    struct Case {
        const char* what;
        BusRequestHeader header;
        bool accepted;
    };
    BusRequestHeader unknown = headerOf(BusRequestKind::CountDevices, 0, 0, 0);
    unknown[0] = 10;
    const Case cases[] = {
        {"an unknown operation", unknown, false},
        {"a read above the bound",
         headerOf(BusRequestKind::ReadBytes, sharedBusMostBytes + 1, busBufferGiven, 0), false},
        {"a write above the bound",
         headerOf(BusRequestKind::WriteBytes, sharedBusMostBytes + 1, busBufferGiven,
                  sharedBusMostBytes + 1),
         false},
        {"a write whose payload is not its count",
         headerOf(BusRequestKind::WriteBytes, 8, busBufferGiven, 9), false},
        {"a count that carries bytes",
         headerOf(BusRequestKind::CountDevices, 0, busFirstOutGiven, 4), false},
        {"a write at the bound",
         headerOf(BusRequestKind::WriteBytes, sharedBusMostBytes, busBufferGiven,
                  sharedBusMostBytes),
         true},
        {"a write without buffer", headerOf(BusRequestKind::WriteBytes, 8, 0, 0), true},
        {"a read at the bound",
         headerOf(BusRequestKind::ReadBytes, sharedBusMostBytes, busBufferGiven, 0), true},
    };
    for (const Case& c : cases) {
        BusRequest request;
        EXPECT_EQ(decodeRequestHeader(c.header, request), c.accepted) << c.what;
    }
    // Huge lengths in the header's last word.
    BusRequestHeader huge = headerOf(BusRequestKind::WriteBytes, 8, busBufferGiven, 8);
    huge[23] = 0xFF;
    BusRequest request;
    EXPECT_FALSE(decodeRequestHeader(huge, request));
}

TEST(SharedBusMessages, AReplyLongerThanItsRequestAllowsIsRefused) {
    BusRequest read;
    read.kind = BusRequestKind::ReadBytes;
    read.first = 3;
    BusRequest text;
    text.kind = BusRequestKind::GetProductString;
    BusRequest count;
    struct Case {
        const BusRequest* request;
        uint32_t length;
        bool accepted;
    };
    const Case cases[] = {{&read, 3, true},   {&read, 4, false},  {&text, 256, true},
                          {&text, 257, false}, {&count, 0, true}, {&count, 1, false}};
    for (const Case& c : cases) {
        BusReply reply;
        reply.payload.resize(c.length);
        BusReply decoded;
        EXPECT_EQ(decodeReplyHeader(encodeReplyHeader(reply), *c.request, decoded), c.accepted)
            << c.length;
    }
}

// --- Processes -----------------------------------------------------------

// A child with its standard input and output on pipes.
struct Child {
    pid_t pid = -1;
    int input = -1;   // its standard input
    int output = -1;  // its standard output
    std::string buffered;

    ~Child() {
        if (input >= 0) close(input);
        if (output >= 0) close(output);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // The next line it writes, or "" when it ends first or the bound passes.
    std::string line() {
        const auto giveUp = SteadyClock::now() + safetyBound;
        for (;;) {
            const auto end = buffered.find('\n');
            if (end != std::string::npos) {
                std::string first = buffered.substr(0, end);
                buffered.erase(0, end + 1);
                return first;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                giveUp - SteadyClock::now());
            if (left.count() <= 0) return "";
            pollfd ready{output, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return "";
            char bytes[256];
            const ssize_t got = read(output, bytes, sizeof bytes);
            if (got <= 0) return "";
            buffered.append(bytes, static_cast<std::size_t>(got));
        }
    }

    void say(const std::string& text) {
        const std::string line = text + "\n";
        ASSERT_EQ(write(input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

    void endInput() {
        close(input);
        input = -1;
    }

    // Its exit status; -1 when a signal ended it or the bound passed.
    int exitStatus() {
        const auto giveUp = SteadyClock::now() + safetyBound;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (SteadyClock::now() > giveUp) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// This test's bus name, distinct from any other run's.
std::string busName(const char* test) {
    return std::string("test-") + std::to_string(getpid()) + "-" + test;
}

bool start(Child& child, const std::vector<std::string>& arguments,
           const std::map<std::string, std::string>& settings) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "TAVRIX_SIM_", 11) != 0) environment.emplace_back(*variable);
    for (const auto& [name, value] : settings) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& argument : args) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int status =
        posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    child.input = in[1];
    child.output = out[0];
    if (status != 0) child.pid = -1;
    return status == 0;
}

bool startHelper(Child& child, const std::vector<std::string>& part,
                 const std::map<std::string, std::string>& settings) {
    std::vector<std::string> arguments{TAVRIX_SHARED_BUS_HELPER, TAVRIX_SIM_LIBRARY};
    arguments.insert(arguments.end(), part.begin(), part.end());
    return start(child, arguments, settings);
}

TEST(SharedBus, TwoProcessesOnOneNameSeeOneBus) {
    const std::map<std::string, std::string> settings{
        {"TAVRIX_SIM_SHARED_BUS", busName("one-bus")}, {"TAVRIX_SIM_SCENARIO", "app-older"}};
    Child switcher;
    ASSERT_TRUE(startHelper(switcher, {"switch"}, settings));
    ASSERT_EQ(switcher.line(), "ready");
    // The other process sees the unit the first one switched, in its bootloader.
    Child reader;
    ASSERT_TRUE(startHelper(reader, {"await-serial", tavrix::bootloaderSerial}, settings));
    EXPECT_EQ(reader.line(), std::string("serial ") + tavrix::bootloaderSerial);
    EXPECT_EQ(reader.exitStatus(), 0);
    switcher.endInput();
    EXPECT_EQ(switcher.exitStatus(), 0);
}

TEST(SharedBus, WhenTheHostIsGoneEveryCallFailsAtOnceAndTheNameIsFree) {
    const std::map<std::string, std::string> settings{
        {"TAVRIX_SIM_SHARED_BUS", busName("host-gone")}};
    Child host;
    ASSERT_TRUE(startHelper(host, {"host"}, settings));
    ASSERT_EQ(host.line(), "ready");
    Child client;
    ASSERT_TRUE(startHelper(client, {"join"}, settings));
    ASSERT_EQ(client.line(), "joined");
    kill(host.pid, SIGKILL);
    EXPECT_EQ(host.exitStatus(), -1);

    client.say("go");
    std::istringstream statuses(client.line());
    std::string word;
    statuses >> word;
    ASSERT_EQ(word, "statuses");
    int calls = 0;
    for (unsigned status = 0; statuses >> status; ++calls)
        EXPECT_NE(status, 0u) << "call " << calls;
    EXPECT_EQ(calls, 8);
    EXPECT_EQ(client.exitStatus(), 0);

    // A process that comes later hosts the bus afresh.
    Child next;
    ASSERT_TRUE(startHelper(next, {"host"}, settings));
    EXPECT_EQ(next.line(), "ready");
    next.endInput();
    EXPECT_EQ(next.exitStatus(), 0);
}

// A unit process that is killed with the unit open does not keep it from
// the next one.
TEST(SharedBus, ADeviceAProcessHeldIsFreeOnceItEnds) {
    const std::map<std::string, std::string> settings{
        {"TAVRIX_SIM_SHARED_BUS", busName("held")}};
    Child host;
    ASSERT_TRUE(startHelper(host, {"host"}, settings));
    ASSERT_EQ(host.line(), "ready");
    Child holder;
    ASSERT_TRUE(startHelper(holder, {"hold"}, settings));
    ASSERT_EQ(holder.line(), "holding");
    kill(holder.pid, SIGKILL);
    EXPECT_EQ(holder.exitStatus(), -1);
    Child next;
    ASSERT_TRUE(startHelper(next, {"open"}, settings));
    EXPECT_EQ(next.line(), "opened");
    EXPECT_EQ(next.exitStatus(), 0);
    host.endInput();
    EXPECT_EQ(host.exitStatus(), 0);
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for `line` in the record; the record as last seen.
std::string awaitRecordLine(const std::filesystem::path& path, const std::string& line) {
    const auto giveUp = SteadyClock::now() + safetyBound;
    std::string text;
    while (SteadyClock::now() < giveUp) {
        text = fileText(path);
        if (text.find(line + "\n") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return text;
}

TEST(SharedBus, TheHostsRecordShowsAnUpdateAnotherProcessMade) {
    const std::filesystem::path record =
        std::filesystem::temp_directory_path() / (busName("record") + ".txt");
    std::filesystem::remove(record);
    const std::map<std::string, std::string> settings{
        {"TAVRIX_SIM_SHARED_BUS", busName("record")},
        {"TAVRIX_SIM_SCENARIO", "bench"},
        {"TAVRIX_SIM_BUS_RECORD", record.string()}};
    Child host;
    ASSERT_TRUE(startHelper(host, {"host"}, settings));
    ASSERT_EQ(host.line(), "ready");
    EXPECT_EQ(fileText(record),
              "most units written at once: 0\n"
              "device 0: writes begun 0, resets 0, signature valid, present\n"
              "device 1: writes begun 0, resets 0, signature valid, present\n");

    Child updater;
    ASSERT_TRUE(start(updater,
                      {TAVRIX_UPDATE_PROGRAM, "--console", "-q", "--device-library",
                       TAVRIX_SIM_LIBRARY},
                      settings));
    EXPECT_EQ(updater.exitStatus(), 0);
    // The updated unit is taken off the bench once it runs its new firmware;
    // the other stays.
    const std::string text =
        awaitRecordLine(record, "device 0: writes begun 1, resets 1, signature valid, gone");
    EXPECT_EQ(text,
              "most units written at once: 1\n"
              "device 0: writes begun 1, resets 1, signature valid, gone\n"
              "device 1: writes begun 0, resets 0, signature valid, present\n");
    host.endInput();
    EXPECT_EQ(host.exitStatus(), 0);
    std::filesystem::remove(record);
}

}  // namespace
