// The program that tests/win32/wine_launch_test.sh runs through
// scripts/windows/wine_launch.sh.
//   wine_launch_probe echo STATUS TEXT...  each TEXT as a line, then the line
//                                         read from standard input; exit STATUS
//   wine_launch_probe silent STATUS       standard error only; exit STATUS
//   wine_launch_probe wait                "ready", then reads standard input
//                                         to its end
// Each mode writes one line of its own on standard error too.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef TAVRIX_PROBE_NEEDS_ABSENT_DLL
extern "C" __declspec(dllimport) int absentLibraryFunction();
int main() { return absentLibraryFunction(); }
#else
int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "echo") == 0 && argc > 2) {
        for (int i = 3; i < argc; ++i) std::printf("%s\n", argv[i]);
        char line[256] = {};
        if (!std::fgets(line, sizeof line, stdin)) std::strcpy(line, "(end of input)\n");
        std::printf("read: %s", line);
        std::fflush(stdout);
        std::fputs("probe: its own line on standard error\n", stderr);
        return std::atoi(argv[2]);
    }
    if (std::strcmp(mode, "silent") == 0 && argc > 2) {
        std::fputs("probe: nothing on standard output\n", stderr);
        return std::atoi(argv[2]);
    }
    if (std::strcmp(mode, "wait") == 0) {
        std::fputs("probe: waiting on standard input\n", stderr);
        std::fflush(stderr);
        std::printf("ready\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return 0;
    }
    std::fputs("usage: wine_launch_probe echo STATUS TEXT... | silent STATUS | wait\n", stderr);
    return 64;
}
#endif
