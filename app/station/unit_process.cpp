#include "app/station/unit_process.h"


namespace tavrix {

bool readUnitLines(UnitProcess& process, std::vector<std::string>& lines) {
    if (process.output < 0) return false;
    const bool open = readUnitOutput(process);
    std::size_t start = 0;
    for (std::size_t end; (end = process.pending.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(process.pending.substr(start, end - start));
    process.pending.erase(0, start);
    return open;
}

std::string howUnitExited(long long code) {
    return code == 0 ? std::string()
                     : "the unit's process ended with status " + std::to_string(code);
}

}  // namespace tavrix
