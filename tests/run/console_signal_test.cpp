// Real signals sent to a running console update on the simulated device,
// which takes its real time. The program runs on a pseudo-terminal. To
// catch it inside the writing whatever the machine's load, the test stops
// the terminal's output (as Ctrl-S does) before it answers the downgrade
// question Yes: the run then blocks at its first progress line, with the
// writing under way, until the output is started again (or the terminal
// is closed).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: a loaded machine may be slow, never wrong.
constexpr auto outputTimeout = 120s;

// What the caller of the program arranged before it started.
struct Surroundings {
    std::vector<int> ignoredSignals;  // set to be ignored, as nohup does
    std::string standardOutputFile;   // empty: standard output is the terminal
    bool outputStopped = false;       // the terminal's output stopped (Ctrl-S) from the start
};

// In the child: waits until the Ctrl-S the parent types has stopped the
// terminal's output, probing with carriage returns, which show nothing.
void awaitOutputStopped() {
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
    const auto deadline = Clock::now() + outputTimeout;
    while (write(STDOUT_FILENO, "\r", 1) == 1 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    fcntl(STDOUT_FILENO, F_SETFL, flags);
}

class RunningUpdate {
public:
    explicit RunningUpdate(const char* scenarioOption, const Surroundings& surroundings = {}) {
        pid_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            // What the test types is not echoed into the output.
            termios settings{};
            if (tcgetattr(STDIN_FILENO, &settings) == 0) {
                settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
                settings.c_iflag |= IXON;
                tcsetattr(STDIN_FILENO, TCSANOW, &settings);
            }
            if (surroundings.outputStopped) awaitOutputStopped();
            for (const int signal : surroundings.ignoredSignals) ::signal(signal, SIG_IGN);
            if (!surroundings.standardOutputFile.empty()) {
                const int file = open(surroundings.standardOutputFile.c_str(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (file < 0 || dup2(file, STDOUT_FILENO) < 0) _exit(126);
                close(file);
            }
            execl(TAVRIX_UPDATE_PROGRAM, TAVRIX_UPDATE_PROGRAM, "--console", scenarioOption,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        if (surroundings.outputStopped) stopOutput();
    }
    ~RunningUpdate() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (terminal_ >= 0) close(terminal_);
    }
    RunningUpdate(const RunningUpdate&) = delete;
    RunningUpdate& operator=(const RunningUpdate&) = delete;

    bool started() const { return pid_ > 0; }
    void send(int signal) const { kill(pid_, signal); }
    void type(const std::string& text) const {
        EXPECT_EQ(write(terminal_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Ctrl-S and Ctrl-Q: a write to the terminal blocks while output is stopped.
    void stopOutput() const { type("\x13"); }
    void startOutput() const { type("\x11"); }
    // As when the terminal window is closed: the kernel hangs the terminal
    // up and sends SIGHUP to the program, which leads its session.
    void closeTerminal() {
        close(terminal_);
        terminal_ = -1;
    }

    // Waits until one of the program's threads sits in a write to standard
    // error (the run, held by the stopped output).
    bool awaitBlockedInWrite() const {
        const std::string blocked = std::to_string(SYS_write) + " 0x2 ";
        return awaitState([&] {
            const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
            DIR* dir = opendir(tasks.c_str());
            if (!dir) return false;
            bool found = false;
            while (dirent* entry = readdir(dir)) {
                std::ifstream file(tasks + "/" + entry->d_name + "/syscall");
                std::string line;
                if (std::getline(file, line) && line.rfind(blocked, 0) == 0) found = true;
            }
            closedir(dir);
            return found;
        });
    }

    // Waits until the program has taken the signal (it is pending no more).
    bool awaitSignalTaken(int signal) const {
        return awaitState([&] {
            std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
            std::string line;
            unsigned long long pending = 0;
            while (std::getline(status, line)) {
                if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
                    pending |= std::stoull(line.substr(7), nullptr, 16);
            }
            return (pending & (1ull << (signal - 1))) == 0;
        });
    }

    // Reads until text has appeared in the output (searched from `from`);
    // false when the output ends or the time is up first.
    bool awaitOutput(const std::string& text) {
        const auto deadline = Clock::now() + outputTimeout;
        while (output.find(text, from_) == std::string::npos) {
            if (Clock::now() > deadline || !readSome(deadline)) return false;
        }
        from_ = output.find(text, from_) + text.size();
        return true;
    }

    // Reads everything until the program has ended; its wait status, or
    // -1 when it did not end in time.
    int awaitEnd() {
        const auto deadline = Clock::now() + outputTimeout;
        while (Clock::now() < deadline && readSome(deadline)) {
        }
        int status = 0;
        while (Clock::now() < deadline) {
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                ended_ = true;
                return status;
            }
            if (done < 0) return -1;
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    std::string output;  // standard output and error, as the terminal got them

private:
    pid_t pid_ = -1;
    int terminal_ = -1;
    bool ended_ = false;
    std::size_t from_ = 0;

    template <typename Condition>
    static bool awaitState(Condition condition) {
        const auto deadline = Clock::now() + outputTimeout;
        while (!condition()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // False once the terminal has no writer left (the program ended).
    bool readSome(Clock::time_point deadline) {
        if (terminal_ < 0) return false;
        pollfd poll_fd{terminal_, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (poll(&poll_fd, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) return false;
        char chunk[512];
        const ssize_t got = read(terminal_, chunk, sizeof chunk);
        if (got <= 0) return false;
        output.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
};

constexpr const char* keepWritingWarning = "Press Ctrl-C again to stop anyway.";

// The last line the terminal got, without its line end.
std::string lastLine(const std::string& output) {
    const std::size_t end = output.find_last_not_of("\r\n");
    if (end == std::string::npos) return "";
    const std::size_t start = output.find_last_of('\n', end);
    return output.substr(start == std::string::npos ? 0 : start + 1,
                         end - (start == std::string::npos ? 0 : start + 1) + 1);
}

bool endedBy(int status, int signal) {
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// Answers the downgrade question Yes with the output stopped, and waits
// until the run is held at its first progress line, inside the writing.
void holdInsideTheWriting(RunningUpdate& run) {
    ASSERT_TRUE(run.awaitOutput("[y/N]")) << run.output;
    run.stopOutput();
    run.type("y\n");
    ASSERT_TRUE(run.awaitBlockedInWrite()) << run.output;
}

TEST(ConsoleSignals, AFirstSignalWhileWritingOnlyWarnsAndTheUpdateFinishes) {
    RunningUpdate run("--simulate=newer-firmware");
    ASSERT_TRUE(run.started());
    holdInsideTheWriting(run);
    run.send(SIGTERM);
    ASSERT_TRUE(run.awaitSignalTaken(SIGTERM));
    run.startOutput();
    ASSERT_TRUE(run.awaitOutput(keepWritingWarning)) << run.output;
    const int status = run.awaitEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.output;
    EXPECT_NE(run.output.find("Firmware update ok"), std::string::npos) << run.output;
}

TEST(ConsoleSignals, ASecondSignalWhileWritingStopsAnyway) {
    RunningUpdate run("--simulate=newer-firmware");
    ASSERT_TRUE(run.started());
    holdInsideTheWriting(run);
    run.send(SIGINT);
    ASSERT_TRUE(run.awaitSignalTaken(SIGINT));
    run.startOutput();
    ASSERT_TRUE(run.awaitOutput(keepWritingWarning)) << run.output;
    run.send(SIGINT);
    const int status = run.awaitEnd();
    EXPECT_TRUE(endedBy(status, SIGINT)) << status << run.output;
    EXPECT_NE(run.output.find("Stopped by SIGINT"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Firmware update ok"), std::string::npos) << run.output;
    EXPECT_EQ(lastLine(run.output),
              "not updated, stopped by SIGINT: the device waits in its bootloader without "
              "complete firmware; run tavrix-update again");
}

// Wherever a signal stops the run, its last word says where the device is
// left and what to do, each on a line of its own; then the signal ends it.
struct StopCase {
    const char* name;
    const char* scenario;
    bool outputStopped;   // from the start, until the signal has been taken
    const char* awaited;  // the text after which the signal comes
    const char* outcome;
};

class ConsoleStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(ConsoleStop, EndsWithTheOutcomeLineThenBySignal) {
    const StopCase& c = GetParam();
    RunningUpdate run(c.scenario, {{}, "", c.outputStopped});
    ASSERT_TRUE(run.started());
    if (c.outputStopped) {
        // Held at its first line, the note on the unit taken, before any request.
        ASSERT_TRUE(run.awaitBlockedInWrite()) << run.output;
    } else {
        ASSERT_TRUE(run.awaitOutput(c.awaited)) << run.output;
    }
    run.send(SIGINT);
    ASSERT_TRUE(run.awaitSignalTaken(SIGINT));
    if (c.outputStopped) run.startOutput();
    const int status = run.awaitEnd();
    EXPECT_TRUE(endedBy(status, SIGINT)) << status << run.output;
    EXPECT_EQ(lastLine(run.output), c.outcome) << run.output;
    // A fresh line for the warning, never glued to the question or a ^C.
    const std::size_t warning = run.output.find("*** WARNING: Stopped by SIGINT");
    ASSERT_NE(warning, std::string::npos) << run.output;
    EXPECT_EQ(run.output[warning - 1], '\n') << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ConsoleStop,
    ::testing::Values(
        StopCase{"BeforeTheSwitch", "--simulate=fleet", true, "",
                 "not updated, nothing written, stopped by SIGINT: the device is as it was; run "
                 "tavrix-update again"},
        StopCase{"AfterTheSwitch", "--simulate=newer-firmware", false, "Bootload is enabled",
                 "not updated, nothing written, stopped by SIGINT: the device was switched to its "
                 "bootloader, its firmware intact; power-cycle it to start its firmware again, or "
                 "run tavrix-update again"},
        StopCase{"AtTheQuestion", "--simulate=newer-firmware", false, "[y/N] ",
                 "not updated, nothing written, stopped by SIGINT: the device was switched to its "
                 "bootloader, its firmware intact; power-cycle it to start its firmware again, or "
                 "run tavrix-update again"}),
    [](const auto& param) { return std::string(param.param.name); });

// Once the outcome line is out, the outcome stands: a signal then only ends
// the program sooner, with the outcome's status.
TEST(ConsoleSignals, ASignalRightAfterTheOutcomeLineKeepsItsStatus) {
    for (int round = 0; round < 20; ++round) {
        RunningUpdate run("--simulate=bootloader");
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.awaitOutput("signature verified")) << run.output;
        run.send(SIGINT);
        const int status = run.awaitEnd();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "round " << round << ": " << status << run.output;
        EXPECT_EQ(run.output.find("Stopped by"), std::string::npos) << run.output;
    }
}

// The downgrade question holds the run with the device open.
TEST(ConsoleSignals, OutsideTheWritingASignalClosesTheDeviceAndEndsAtOnce) {
    RunningUpdate run("--simulate=newer-firmware");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.awaitOutput("[y/N]")) << run.output;
    run.send(SIGTERM);
    const int status = run.awaitEnd();
    EXPECT_TRUE(endedBy(status, SIGTERM)) << status << run.output;
    EXPECT_NE(run.output.find("Stopped by SIGTERM; the device was closed."), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find(keepWritingWarning), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Power cycle"), std::string::npos)
        << run.output;  // the run never ended
}

// A test's own file, removed when the test ends.
class ScratchFile {
public:
    ScratchFile() {
        char name[] = "/tmp/tavrix-signal-test-XXXXXX";
        const int file = mkstemp(name);
        if (file >= 0) close(file);
        path = name;
    }
    ~ScratchFile() { unlink(path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    std::string text() const {
        std::ifstream file(path);
        std::stringstream all;
        all << file.rdbuf();
        return all.str();
    }

    std::string path;
};

// Closing the terminal window sends SIGHUP twice: the kernel's at the hang
// up, and the shell's to its jobs. Nobody is left to confirm a stop, and
// everything written to the terminal from then on fails.
TEST(ConsoleSignals, ClosingTheTerminalWhileWritingLetsTheUpdateFinish) {
    ScratchFile standardOutput;
    RunningUpdate run("--simulate=newer-firmware", {{}, standardOutput.path});
    ASSERT_TRUE(run.started());
    holdInsideTheWriting(run);
    run.closeTerminal();
    ASSERT_TRUE(run.awaitSignalTaken(SIGHUP));
    run.send(SIGHUP);
    const int status = run.awaitEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The device restarted into the image's version.
    EXPECT_EQ(standardOutput.text(),
              "Bootload is enabled\nApplication Version: 2.0\n\nReplacing with an older firmare ?\n"
              "Application Version: 1.2\n");
}

// Under nohup, or as a script's background job, the program starts with
// these signals ignored: they must not stop it, not even outside the writing.
TEST(ConsoleSignals, ASignalIgnoredAtStartStaysIgnored) {
    RunningUpdate run("--simulate=newer-firmware", {{SIGHUP, SIGINT}, ""});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.awaitOutput("[y/N]")) << run.output;
    for (const int signal : {SIGHUP, SIGINT}) {
        run.send(signal);
        ASSERT_TRUE(run.awaitSignalTaken(signal));
    }
    run.type("y\n");
    const int status = run.awaitEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.output;
    EXPECT_NE(run.output.find("Firmware update ok"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Stopped by"), std::string::npos) << run.output;
}

}  // namespace
