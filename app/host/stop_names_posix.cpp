#include <string.h>

#include "app/host/stop_names.h"

namespace tavrix {

// The C library's own abbreviations, for every signal a process may end by.
std::string stopSignalName(int number) {
    const char* abbreviation = sigabbrev_np(number);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(number);
}

}  // namespace tavrix
