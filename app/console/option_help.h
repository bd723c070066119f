#pragma once
// The parts of --help that differ between the platforms' programs, from a
// platform file that the build picks: option_help_posix.cpp or
// option_help_win32.cpp.
namespace tavrix {

struct PlatformHelpWords {
    const char* purpose;      // the paragraph after the usage, ending in a blank line
    const char* stopsStatus;  // the exit status for a stop: "128+N ..."
};

const PlatformHelpWords& platformHelpWords();
// The help lines of that option on this platform, or nullptr when the
// option table's own stand.
const char* platformOptionHelp(const char* name);

}  // namespace tavrix
