#include "app/host/stop_names.h"

#include <csignal>

namespace tavrix {

std::string stopSignalName(int number) {
    switch (number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case terminalGoneStop:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(number);
    }
}

}  // namespace tavrix
