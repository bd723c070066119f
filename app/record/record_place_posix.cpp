/*
 * Picks the default path of the record from the environment, then from the account's home, and
 * creates the folders above a given path. defaultRecordPath only builds the text and touches no
 * folder; makeRecordFolder does the creating.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/record/record_place.h"

namespace tavrix {
namespace {

constexpr const char* fileName = "updates.sqlite";

// Relative values are ignored, as the XDG base directory rules ask.
std::string absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    // Unset, empty and relative values all come back empty, so callers need a single test to move
    // on to the next choice.
    return value && value[0] == '/' ? std::string(value) : std::string();
}

}  // namespace

bool defaultRecordPath(std::string& path, std::string& why) {
    if (const std::string service = absoluteVariable("STATE_DIRECTORY"); !service.empty()) {
        // systemd may name several, separated by colons: the first is ours.
        path = service.substr(0, service.find(':')) + "/" + fileName;
        return true;
    }
    if (const std::string state = absoluteVariable("XDG_STATE_HOME"); !state.empty()) {
        path = state + "/tavrix-update/" + fileName;
        return true;
    }
    std::string home = absoluteVariable("HOME");
    // Without HOME (a chroot, a bare environment) the account's own home.
    if (home.empty())
        if (const passwd* account = getpwuid(getuid()); account && account->pw_dir &&
                                                       account->pw_dir[0] == '/')
            home = account->pw_dir;
    if (!home.empty()) {
        path = home + "/.local/state/tavrix-update/" + fileName;
        return true;
    }
    why = "no folder for the record: neither XDG_STATE_HOME nor HOME is set, and the account has "
          "no home; give --record PATH";
    return false;
}

bool makeRecordFolder(const std::string& path, std::string& why) {
    // Starts at 1 to skip the root's slash and stops at the last slash, so the file itself is
    // never made: /a/b/updates.sqlite makes /a, then /a/b.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        // Parents come first because mkdir makes one level at a time. Folders that already exist
        // keep their mode; 0700 applies to new ones.
        if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) continue;
        why = folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool recordFileExists(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a link whose target is missing counts as absent.
    return stat(path.c_str(), &status) == 0;
}

}  // namespace tavrix
