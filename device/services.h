#pragma once
// The services an update run needs from its host: the device library, the
// millisecond clock, the user interface and the diagnostic output. Each
// host (window, console, test) installs its own before it starts a run.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "device/device_library.h"
#include "device/device_selection.h"

namespace tavrix {

enum class Answer { Yes, No, NotShown };

struct UserInterface {
    // Warning box: no owner, caption " ", warning icon, OK. Blocks until closed.
    std::function<void(const char* text)> showWarning;
    // Yes/No question without icon. NotShown when the box could not appear.
    std::function<Answer(const char* text, const char* caption)> askQuestion;
    // One status line at (10, y), exactly count characters of text.
    std::function<void(int y, const wchar_t* text, int count)> paintStatusLine;
    // Page `done` of `total` is being written; optional.
    std::function<void(unsigned done, unsigned total)> showProgress;
    // The flash is being rewritten (true) or no longer (false): the whole
    // programming sequence, during which stopping would leave the device
    // in its bootloader. Optional.
    std::function<void(bool writing)> showWriting;
    // Right before the downgrade question and the question about an image
    // without version (then 255.255): the version the device runs and the
    // one the image carries; optional.
    std::function<void(uint8_t deviceMajor, uint8_t deviceMinor, uint8_t imageMajor,
                       uint8_t imageMinor)>
        explainVersions;
    // The opened device told the version it runs; optional.
    std::function<void(uint8_t major, uint8_t minor)> showDeviceVersion;
    // Every page is written: the signature is being written and checked;
    // optional.
    std::function<void()> showVerifying;
};

struct Clock {
    // Milliseconds, 32 bits, wrapping.
    std::function<uint32_t()> tickCount;
    std::function<void(uint32_t milliseconds)> sleepMilliseconds;
};

struct Services {
    DeviceLibrary library;
    Clock clock;
    UserInterface userInterface;
    // Standard output for the diagnostic lines; nothing else goes there.
    std::function<void(std::string_view text)> writeDiagnostic;
    // Optional, from the platform's device layer, asked when no device
    // could be read: a message for the user when a device is there but may
    // not be opened (no permission), else empty.
    std::function<std::string()> deviceAccessProblem;
    // Optional extras beside the library: device details, and which unit
    // the host chose (empty: any).
    DeviceDetailsQuery deviceDetails;
    DeviceFilter deviceFilter;
};

// The process-wide services. Set by the host before a run starts and not
// changed while one is active.
Services& services();
// Platform clock, standard output, no device library, and a user interface
// that shows nothing and answers nothing (NotShown).
void resetServices();

// Thin wrappers that tolerate a missing entry.
void showWarning(const char* text);
Answer askQuestion(const char* text, const char* caption);
void paintStatusLine(int y, const wchar_t* text, int count);
void showProgress(unsigned done, unsigned total);
void showWriting(bool writing);
void explainVersions(uint8_t deviceMajor, uint8_t deviceMinor, uint8_t imageMajor,
                     uint8_t imageMinor);
void showDeviceVersion(uint8_t major, uint8_t minor);
void showVerifying();
void writeDiagnostic(std::string_view text);
std::string deviceAccessProblem();
uint32_t tickCount();
void sleepMilliseconds(uint32_t milliseconds);

}  // namespace tavrix
