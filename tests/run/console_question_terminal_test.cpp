// The downgrade question on a real pseudo-terminal, where standard output
// and standard error share one screen: the diagnostic, the line that says
// what is at stake and the prompt each keep a line of their own, and the
// answer typed there is the one obeyed. The simulated device takes its real
// time; the test waits for text, never for a time.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Generous: a loaded machine may be slow, never wrong.
constexpr auto outputTimeout = std::chrono::seconds(120);

class TerminalRun {
public:
    explicit TerminalRun(const char* scenario) {
        pid_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            execl(TAVRIX_UPDATE_PROGRAM, TAVRIX_UPDATE_PROGRAM, "--console", scenario,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TerminalRun() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (terminal_ >= 0) close(terminal_);
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& output() const { return output_; }
    void type(const std::string& text) const {
        EXPECT_EQ(write(terminal_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Reads until the output ends with `text` (or, with empty text, until
    // the terminal closes).
    bool readUntil(const std::string& text) {
        const auto deadline = Clock::now() + outputTimeout;
        while (Clock::now() < deadline) {
            if (!text.empty() && output_.size() >= text.size() &&
                output_.compare(output_.size() - text.size(), text.size(), text) == 0)
                return true;
            pollfd poller{terminal_, POLLIN, 0};
            if (poll(&poller, 1, 1000) <= 0) continue;
            char buffer[512];
            const ssize_t got = read(terminal_, buffer, sizeof buffer);
            if (got <= 0) return text.empty();  // EIO once the program has ended
            output_.append(buffer, static_cast<std::size_t>(got));
        }
        return false;
    }

    int exitStatus() {
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return -1;
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int terminal_ = -1;
    bool ended_ = false;
    std::string output_;
};

TEST(QuestionOnATerminal, IsOneBlockOfWholeLinesAndTakesTheTypedAnswer) {
    TerminalRun run("--simulate=newer-firmware");
    ASSERT_TRUE(run.started());
    const std::string prompt =
        "??? Ok?: Replacing with an older firmare: write this image anyway? [y/N] ";
    ASSERT_TRUE(run.readUntil(prompt)) << run.output();
    EXPECT_NE(run.output().find("Application Version: 2.0\r\n"
                                "\r\n"
                                "Replacing with an older firmare ?\r\n"
                                "the device runs 2.0; this image carries 1.2: writing it replaces "
                                "newer firmware with older\r\n" +
                                prompt),
              std::string::npos)
        << run.output();
    run.type("n\n");
    ASSERT_TRUE(run.readUntil("")) << run.output();
    EXPECT_EQ(run.exitStatus(), 1);
    const std::string& out = run.output();
    // The terminal echoed the answer; the program adds none of its own.
    EXPECT_NE(out.find(prompt + "n\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("(end of input"), std::string::npos) << out;
    EXPECT_NE(out.find("not updated, nothing written: the device waits in its bootloader"),
              std::string::npos)
        << out;
}

}  // namespace
