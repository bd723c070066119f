#pragma once
// How the program names itself in what it says: GNU's "program: message".
#include <cstdio>
#include <string>
#include <string_view>

namespace tavrix {

inline constexpr const char* programName = "tavrix-update";

// "tavrix-update: TEXT", without a line end.
inline std::string programMessage(std::string_view text) {
    return std::string(programName) + ": " + std::string(text);
}

// The message as one line on stream (standard error, as a rule); a write
// that fails changes nothing.
inline void sayMessage(std::FILE* stream, std::string_view text) {
    const std::string line = programMessage(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}  // namespace tavrix
