#include "sim/environment.h"

#include <cstdlib>
#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace tavrix::sim {

std::string environmentValue(const char* name) {
    std::string value;
#if defined(_MSC_VER)
    char* found = nullptr;
    std::size_t size = 0;
    if (_dupenv_s(&found, &size, name) == 0 && found) value = found;
    std::free(found);
#else
    if (const char* found = std::getenv(name)) value = found;
#endif
    return value;
}

bool setEnvironmentValue(const char* name, const std::string& value) {
#if defined(_WIN32)
    return _putenv_s(name, value.c_str()) == 0;
#else
    return setenv(name, value.c_str(), 1) == 0;
#endif
}

std::string processIdText() {
#if defined(_WIN32)
    return std::to_string(_getpid());
#else
    return std::to_string(getpid());
#endif
}

}  // namespace tavrix::sim
