#pragma once
// What the station's page shows, handed over by the station's loop and
// read by the page's own threads: the last JSON Lines object of every
// port, the header's facts, and a bounded queue per connected browser. The
// station only ever copies into it; a browser that falls behind is
// dropped, never waited for, so that no browser can slow a unit.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrix {

// One browser's events, oldest first, as the event stream sends them.
struct PageClient {
    std::deque<std::string> events;
    bool dropped = false;  // fell behind, or the page is closing
};

struct PageFeed {
    std::mutex mutex;
    std::condition_variable changed;
    // The last object of each port, in the order the ports came.
    std::vector<std::pair<std::string, std::string>> rows;
    std::string status;  // the header's facts, one JSON object
    std::vector<std::shared_ptr<PageClient>> clients;
    bool closing = false;
};

// Events a browser may have waiting before it is dropped: a whole station
// of 32 units changing twice over, which a reading browser never reaches.
constexpr std::size_t pageClientQueueLimit = 256;
// Browsers followed at once; one more is turned away.
constexpr std::size_t pageClientLimit = 32;

// The object one port shows now (a JSON Lines object, without its line
// end), to every browser and to those that come later.
void publishRow(PageFeed& feed, const std::string& port, const std::string& json);
// The header's facts (one JSON object) changed.
void publishStatus(PageFeed& feed, const std::string& json);

// The rows as one JSON array, in the order the ports came.
std::string rowsJson(PageFeed& feed);
std::string statusJson(PageFeed& feed);

// A new browser, with the status and every row already queued; nullptr
// when pageClientLimit are followed already or the page is closing.
std::shared_ptr<PageClient> addPageClient(PageFeed& feed);
void removePageClient(PageFeed& feed, const std::shared_ptr<PageClient>& client);
// The browser's next events, waiting at most `milliseconds` for one;
// false when it was dropped (and so must be closed).
bool takePageEvents(PageFeed& feed, PageClient& client, int milliseconds,
                    std::vector<std::string>& events);
// Wakes and drops every browser: the page is closing.
void closePageFeed(PageFeed& feed);

}  // namespace tavrix
