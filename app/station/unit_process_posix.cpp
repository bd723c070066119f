// POSIX: posix_spawn, the report pipe at a fixed descriptor, waitpid.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "app/host/stop_names.h"
#include "app/station/unit_channel.h"
#include "app/station/unit_process.h"

extern char** environ;

namespace tavrix {

void prepareToReapUnits() {
    // An inherited SIG_IGN would let the units' exit statuses go unseen.
    ::signal(SIGCHLD, SIG_DFL);
}

bool startUnitProcess(const std::string& program, const std::vector<std::string>& arguments,
                      UnitProcess& process, std::string& error) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    // Above the unit's report descriptor, so that the dup2 below always
    // makes a fresh descriptor without close-on-exec.
    const int writeEnd = fcntl(pipeEnds[1], F_DUPFD_CLOEXEC, unitReportDescriptor + 1);
    close(pipeEnds[1]);
    if (writeEnd < 0) {
        close(pipeEnds[0]);
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // What a device library prints goes nowhere; the reports have their own way.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, unitReportDescriptor);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The unit checks that its parent is this station, and dies with it.
    const std::string station = std::string(stationProcessVariable) + "=" + std::to_string(getpid());
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, stationProcessVariable, sizeof stationProcessVariable - 1) != 0 ||
            (*variable)[sizeof stationProcessVariable - 1] != '=')
            environment.push_back(*variable);
    environment.push_back(const_cast<char*>(station.c_str()));
    environment.push_back(nullptr);
    pid_t pid = -1;
    const int status = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(),
                                   environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(writeEnd);
    if (status != 0) {
        close(pipeEnds[0]);
        error = "cannot start " + program + ": " + std::strerror(status);
        return false;
    }
    fcntl(pipeEnds[0], F_SETFL, fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
    process = UnitProcess{pid, pipeEnds[0], {}};
    return true;
}

bool readUnitOutput(UnitProcess& process) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(process.output, buffer, sizeof buffer);
        if (got > 0) {
            process.pending.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        close(process.output);
        process.output = -1;
        return false;
    }
}

int reapUnitProcess(UnitProcess& process, std::string& how) {
    int status = 0;
    while (waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
    }
    process.pid = -1;
    if (WIFSIGNALED(status)) {
        const int number = WTERMSIG(status);
        how = "the unit's process ended by " + stopSignalName(number);
        return 128 + number;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    how = howUnitExited(code);
    return code;
}

void signalUnitProcess(const UnitProcess& process, int number) {
    if (process.pid > 0) kill(process.pid, number);
}

std::string ownProgramPath(const char* argv0) {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) return std::string(path, static_cast<std::size_t>(length));
    return argv0;
}

}  // namespace tavrix
