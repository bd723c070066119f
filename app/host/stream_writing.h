#pragma once
// Writing to the console's streams. A reader that went away (a closed
// pipe, a closed terminal) or a full disk must never stop an update, so a
// write that fails is dropped; only the commands whose output is their
// result (--list, --image-info, --help, --version) treat it as a failure.
// SIGPIPE must be ignored (ignoreBrokenPipes) for a closed pipe to show as
// a failed write rather than end the process.
#include <cstdio>
#include <string>
#include <string_view>

namespace tavrix {

// Writes text and flushes the stream. False when any of it was lost, with
// the system's reason ("Broken pipe", "No space left on device").
bool writeToStream(std::FILE* stream, std::string_view text, std::string& reason);

// The same where a loss changes nothing: progress, warnings, status lines.
void writeOrDrop(std::FILE* stream, std::string_view text);

}  // namespace tavrix
