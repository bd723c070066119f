#pragma once
// One update on record: what went into which unit, where, when, how long it
// took and how it ended. A plain row; the database keeps one per update.
#include <cstdint>
#include <string>

namespace tavrix {

// The result column. "writing" is the row's first step: an update whose
// end is not known yet.
constexpr const char* resultWriting = "writing";
constexpr const char* resultUpdated = "updated";
constexpr const char* resultNotUpdated = "not updated";
constexpr const char* resultInterrupted = "interrupted";

struct UpdateRecord {
    std::string id;         // a UUID (version 4)
    int64_t startedMs = 0;  // UTC, milliseconds since 1970
    int64_t endedMs = 0;    // 0: not ended
    std::string host;
    std::string station;  // --station-name, else the host
    std::string programVersion;
    std::string frontEnd;  // "window", "console" or "station"
    std::string portPath;  // empty: the library tells none
    std::string serial;
    int deviceCode = -1;        // -1: not read
    std::string versionBefore;  // empty: not read
    std::string versionAfter;   // the image's; empty until known
    std::string imageName;      // a file name, or "built-in"
    std::string imageSha256;    // lower-case hex of the image's bytes
    int64_t imageSize = 0;      // bytes
    unsigned pagesWritten = 0;
    unsigned pages = 0;
    std::string result = resultWriting;
    std::string reasonCode;  // empty when updated
    std::string reason;      // the reason in words
    int endPage = -1;  // the page where it ended, as the progress counts ("page 2 of 67"); -1: none
    std::string stopSignal;  // "SIGINT", ...; empty: none
};

inline int64_t durationMs(const UpdateRecord& record) {
    return record.endedMs > 0 ? record.endedMs - record.startedMs : 0;
}

}  // namespace tavrix
