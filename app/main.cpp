// tavrix-update: the window when one can be shown, else the console.
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/console/console_host.h"
#include "app/console/console_signals.h"
#include "app/device_choice.h"
#include "app/window_launch.h"
#include "device/services.h"

namespace {

void printHelp() {
    std::printf(
        "Usage: tavrix-update [--console] [--simulate[=SCENARIO] | --device-library PATH]\n"
        "\n"
        "Updates the firmware of the attached Tavrix device with the image built into\n"
        "this program. Opens the window when a display is available; --console (or no\n"
        "display) runs the update at once in the terminal.\n"
        "\n"
        "  --console              run in the terminal: questions are answered on standard\n"
        "                         input (y/yes; anything else or end of input is No)\n"
        "  --simulate[=SCENARIO]  use the simulated device instead of real hardware\n"
        "  --scenario SCENARIO    the same as --simulate=SCENARIO\n"
        "  --device-library PATH  use a shared library exporting the eight device\n"
        "                         operations by name (countDevices, getProductString, ...)\n"
        "  --help, --version\n"
        "\n"
        "Scenarios: app-older (default), bootloader, newer-firmware, no-device,\n"
        "           never-returns, crc-failure\n"
        "\n"
        "Console exit status: 0 firmware updated, 1 firmware not updated, 2 no usable\n"
        "device found, 3 no device library, 64 bad command line.\n"
        "Standard output carries only the updater's diagnostic lines; everything else\n"
        "goes to standard error.\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool console = false;
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            printHelp();
            return 0;
        }
        if (arg == "--version") {
            std::printf("tavrix-update %s\n", TAVRIX_VERSION);
            return 0;
        }
    }
    std::erase_if(args, [&](const std::string& arg) {
        if (arg != "--console") return false;
        console = true;
        return true;
    });

    tavrix::DeviceChoice choice;
    std::string error;
    if (!tavrix::parseDeviceChoice(args, choice, error)) {
        std::fprintf(stderr, "tavrix-update: %s (see --help)\n", error.c_str());
        return tavrix::exitUsage;
    }
    if (!args.empty()) {
        std::fprintf(stderr, "tavrix-update: unknown argument '%s' (see --help)\n",
                     args.front().c_str());
        return tavrix::exitUsage;
    }

    tavrix::resetServices();
    if (!tavrix::installDeviceChoice(choice, error)) {
        std::fprintf(stderr, "tavrix-update: %s\n", error.c_str());
        return tavrix::exitNoDeviceLibrary;
    }
    if (!console && tavrix::windowAvailable()) return tavrix::runWindow(argc, argv);

    tavrix::installConsoleInterface(stdin, stderr, isatty(fileno(stderr)) != 0);
    tavrix::guardConsoleRunAgainstSignals();
    return tavrix::runConsoleUpdate();
}
