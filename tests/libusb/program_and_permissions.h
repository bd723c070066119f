#pragma once
// What the libusb layer's tests share: running the shipped program as a
// child whose USB traffic reaches this process's emulator, and dropping
// root's power to ignore file permissions.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tavrix::testing {

struct ProgramResult {
    int status = -1;     // exit status, -1 when it did not exit
    std::string output;  // what the command wrote to its standard output
};

// Runs a shell command and collects its standard output and exit status.
inline ProgramResult runCommand(const std::string& command) {
    ProgramResult result;
    FILE* program = popen(command.c_str(), "r");
    if (!program) return result;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, program)) result.output += chunk;
    const int status = pclose(program);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

// File permissions bind the calling thread even when it runs as root:
// the capabilities that override them are dropped for the guard's life.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;  // the calling thread
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
        dropped_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutPermissionOverride() {
        if (dropped_) syscall(SYS_capset, &header_, saved_);
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

}  // namespace tavrix::testing
