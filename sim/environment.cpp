#include "sim/environment.h"

#include <cstdlib>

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

}  // namespace tavrix::sim
