#include "platform/program_arguments.h"

namespace tavrix::platform {

// The arguments are the bytes the caller gave, UTF-8 in any usual locale.
std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace tavrix::platform
