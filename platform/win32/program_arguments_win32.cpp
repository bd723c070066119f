#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/program_arguments.h"
#include "platform/win32/windows_text.h"

namespace tavrix::platform {

std::vector<std::string> programArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        // Windows programs answer /? with their help; '?' is in no file name.
        const std::string argument = utf8FromWide(wide[i]);
        arguments.push_back(i > 0 && argument == "/?" ? "--help" : argument);
    }
    LocalFree(wide);
    return arguments;
}

}  // namespace tavrix::platform
