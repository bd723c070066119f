#include "device/services.h"

#include <cstdio>

#include "platform/platform.h"

namespace tavrix {

Services& services() {
    // Until a host calls resetServices, the clock falls back to the platform.
    static Services instance{};
    return instance;
}

void resetServices() {
    Services& s = services();
    s.library = DeviceLibrary{};
    s.clock.tickCount = platform::tickCount;
    s.clock.sleepMilliseconds = platform::sleepMilliseconds;
    s.userInterface = UserInterface{};
    s.deviceDetails = nullptr;
    s.deviceFilter = nullptr;
    s.writeDiagnostic = [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    };
    s.deviceAccessProblem = nullptr;
}

void showWarning(const char* text) {
    if (services().userInterface.showWarning) services().userInterface.showWarning(text);
}

Answer askQuestion(const char* text, const char* caption) {
    if (!services().userInterface.askQuestion) return Answer::NotShown;
    return services().userInterface.askQuestion(text, caption);
}

void paintStatusLine(int y, const wchar_t* text, int count) {
    if (services().userInterface.paintStatusLine)
        services().userInterface.paintStatusLine(y, text, count);
}

void showProgress(unsigned done, unsigned total) {
    if (services().userInterface.showProgress) services().userInterface.showProgress(done, total);
}

void showWriting(bool writing) {
    if (services().userInterface.showWriting) services().userInterface.showWriting(writing);
}

void explainVersions(uint8_t deviceMajor, uint8_t deviceMinor, uint8_t imageMajor,
                     uint8_t imageMinor) {
    if (services().userInterface.explainVersions)
        services().userInterface.explainVersions(deviceMajor, deviceMinor, imageMajor, imageMinor);
}

void showDeviceVersion(uint8_t major, uint8_t minor) {
    if (services().userInterface.showDeviceVersion)
        services().userInterface.showDeviceVersion(major, minor);
}

void showVerifying() {
    if (services().userInterface.showVerifying) services().userInterface.showVerifying();
}

void writeDiagnostic(std::string_view text) {
    if (services().writeDiagnostic) services().writeDiagnostic(text);
}

std::string deviceAccessProblem() {
    return services().deviceAccessProblem ? services().deviceAccessProblem() : std::string();
}

uint32_t tickCount() {
    return services().clock.tickCount ? services().clock.tickCount() : platform::tickCount();
}

void sleepMilliseconds(uint32_t milliseconds) {
    if (services().clock.sleepMilliseconds)
        services().clock.sleepMilliseconds(milliseconds);
    else
        platform::sleepMilliseconds(milliseconds);
}

}  // namespace tavrix
