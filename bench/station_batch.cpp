#include "bench/station_batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

extern char** environ;

namespace tavrix::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Counts the children this process has waited for, and through them every
// process they waited for in turn: the station's update runs included.
double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string lastLine(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    const std::size_t newline = text.rfind('\n', end == 0 ? 0 : end - 1);
    const std::size_t begin = newline == std::string::npos || end == 0 ? 0 : newline + 1;
    return text.substr(begin, end - begin);
}

// Empty when the line is the summary of a batch that updated all its units.
std::string summaryProblem(const std::string& line, std::size_t units) {
    if (line.empty()) return "it printed no summary";
    const nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return "its last output line is not JSON";
    const auto summary = json.find("summary");
    if (summary == json.end() || !summary->is_object())
        return "its last output line is not the summary";
    const auto count = [&](const char* key) -> long long {
        const auto value = summary->find(key);
        return value != summary->end() && value->is_number_integer() ? value->get<long long>() : -1;
    };
    const long long counted = count("units"), updated = count("updated");
    const auto expected = static_cast<long long>(units);
    if (counted != expected)
        return "the summary counts " + std::to_string(counted) + " units, not " +
               std::to_string(units);
    if (updated != expected)
        return "the summary says " + std::to_string(updated) + " of " + std::to_string(units) +
               " units were updated";
    return {};
}

std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

struct Pipe {
    int read = -1, write = -1;
    bool open() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return false;
        read = ends[0];
        write = ends[1];
        return true;
    }
    void close() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
        read = write = -1;
    }
};

bool spawnProgram(const std::vector<std::string>& arguments, Pipe& output, Pipe& errors,
                  pid_t& pid) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors.write, STDERR_FILENO);

    // A process group of its own, so that a batch that does not end can be
    // stopped with every update run it started; and the signals a user's
    // shell would leave in place, whatever this program was started with.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output.write);
    ::close(errors.write);
    output.write = errors.write = -1;
    errno = error;
    return error == 0;
}

// Appends what can be read now; closes the descriptor at its end.
void readInto(int& fd, std::string& text) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

StationBatch runStationBatch(const std::string& program, const std::string& scenario,
                             const std::vector<std::string>& ports, double timeoutSeconds) {
    StationBatch batch;
    std::vector<std::string> arguments = {program, "--all", "--json", "--simulate=" + scenario};
    for (const std::string& port : ports) {
        arguments.push_back("--path");
        arguments.push_back(port);
    }

    Pipe output, errors;
    if (!output.open() || !errors.open()) {
        output.close();
        errors.close();
        batch.failure = std::string("cannot make a pipe: ") + std::strerror(errno);
        return batch;
    }
    const double cpuBefore = childrenCpuSeconds();
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline =
        started + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(timeoutSeconds));
    pid_t pid = -1;
    if (!spawnProgram(arguments, output, errors, pid)) {
        batch.failure = "cannot start " + program + ": " + std::strerror(errno);
        output.close();
        errors.close();
        return batch;
    }
    // Through the system call: glibc 2.36 declares pidfd_open without C linkage.
    const int exitWatch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));

    std::string outputText;
    int status = 0;
    bool exited = false;
    std::string stopped;  // why the batch was stopped before its end
    while (!exited) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            stopped = "it did not finish within " + std::to_string(static_cast<int>(timeoutSeconds)) +
                      " s and was stopped";
            break;
        }
        // Without a process descriptor (an old kernel) the exit shows as the
        // end of its output, which the update runs share.
        pollfd watched[3] = {{output.read, POLLIN, 0}, {errors.read, POLLIN, 0}, {exitWatch, POLLIN, 0}};
        if (poll(watched, 3, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) {
            if (errno == EINTR) continue;
            stopped = std::string("cannot watch it (") + std::strerror(errno) + ") and stopped it";
            break;
        }
        if (watched[0].revents) readInto(output.read, outputText);
        if (watched[1].revents) readInto(errors.read, batch.errorOutput);
        if (watched[2].revents || (exitWatch < 0 && output.read < 0 && errors.read < 0)) {
            if (waitpid(pid, &status, 0) == pid) exited = true;
        }
    }
    if (exited) {
        batch.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
        batch.cpuSeconds = childrenCpuSeconds() - cpuBefore;
        // What is still in the pipes; a process left behind that holds them
        // open is not waited for.
        while (output.read >= 0 || errors.read >= 0) {
            pollfd watched[2] = {{output.read, POLLIN, 0}, {errors.read, POLLIN, 0}};
            if (poll(watched, 2, 0) <= 0) break;
            if (watched[0].revents) readInto(output.read, outputText);
            if (watched[1].revents) readInto(errors.read, batch.errorOutput);
        }
    } else {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    if (exitWatch >= 0) ::close(exitWatch);
    output.close();
    errors.close();

    batch.lastOutputLine = lastLine(outputText);
    if (!stopped.empty()) {
        batch.failure = stopped;
    } else {
        const std::string problem = summaryProblem(batch.lastOutputLine, ports.size());
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            batch.failure = problem;
        else
            batch.failure = "it ended with " + describeStatus(status) +
                            (problem.empty() ? "" : "; " + problem);
    }
    batch.allUpdated = batch.failure.empty();
    return batch;
}

}  // namespace tavrix::bench
