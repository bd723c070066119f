#pragma once
// A device library and a clock whose every answer is read from a script of
// bytes: the status of each call, the serial strings, the handles, the
// queued-byte counts and the replies, each reply either the one a
// well-behaved bootloader would give (so the fuzzer reaches deep into the
// programming) or arbitrary bytes. When the script runs out, every call
// fails, so every loop in the updater comes to an end. Each request written
// is checked against the protocol's request layouts.
#include <cstddef>
#include <cstdint>

#include "device/device_library.h"
#include "device/services.h"

namespace tavrix::fuzz {

class Script {
public:
    Script(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool exhausted() const { return position_ >= size_; }
    uint8_t byte() { return exhausted() ? 0 : data_[position_++]; }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Installs the scripted library, a clock that advances one millisecond
// per reading, and a user interface that answers questions from the script.
void installScriptedServices(Script& script);

}  // namespace tavrix::fuzz
