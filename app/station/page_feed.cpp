/*
 * Keeps the latest row of every port and the latest status under one mutex, and copies each
 * change, framed as a Server-Sent Event, into the queues of the connected clients. Publishers
 * store and queue under the lock, then notify; a reader sleeps in takePageEvents until its own
 * queue has something or it is dropped. A new client is given the stored state under the same lock
 * that lists it, so it neither misses nor repeats a change. Once the feed is closing, no client is
 * admitted.
 */
#include "app/station/page_feed.h"

#include <algorithm>
#include <chrono>

namespace tavrix {
namespace {

std::string messageEvent(const std::string& json) {
    return "data: " + json + "\n\n";
}
std::string statusEvent(const std::string& json) {
    return "event: status\ndata: " + json + "\n\n";
}

// Under the feed's lock. A browser that has not taken what it was given
// is dropped rather than let its queue grow.
void queueForAll(PageFeed& feed, const std::string& event) {
    for (const std::shared_ptr<PageClient>& client : feed.clients) {
        if (client->dropped) continue;
        // With 256 events waiting, the next one is not queued: the client loses its backlog and
        // its place in the list. Its stream still holds the shared_ptr and learns of this from the
        // dropped flag.
        if (client->events.size() >= pageClientQueueLimit) {
            client->dropped = true;
            client->events.clear();
            continue;
        }
        client->events.push_back(event);
    }
    feed.clients.erase(std::remove_if(feed.clients.begin(), feed.clients.end(),
                                      [](const auto& client) { return client->dropped; }),
                       feed.clients.end());
}

}  // namespace

void publishRow(PageFeed& feed, const std::string& port, const std::string& json) {
    {
        std::lock_guard lock(feed.mutex);
        const auto at = std::find_if(feed.rows.begin(), feed.rows.end(),
                                     [&port](const auto& row) { return row.first == port; });
        if (at == feed.rows.end())
            feed.rows.emplace_back(port, json);
        else
            at->second = json;
        queueForAll(feed, messageEvent(json));
    }
    // All clients wait on one condition variable, so notify_one could wake a reader with an empty
    // queue and leave the right one asleep.
    feed.changed.notify_all();
}

void publishStatus(PageFeed& feed, const std::string& json) {
    {
        std::lock_guard lock(feed.mutex);
        feed.status = json;
        queueForAll(feed, statusEvent(json));
    }
    feed.changed.notify_all();
}

std::string rowsJson(PageFeed& feed) {
    std::lock_guard lock(feed.mutex);
    std::string array = "[";
    // A size above 1 means a row already follows the bracket; no rows give "[]".
    for (const auto& row : feed.rows) array += (array.size() > 1 ? "," : "") + row.second;
    return array + "]";
}

std::string statusJson(PageFeed& feed) {
    std::lock_guard lock(feed.mutex);
    return feed.status.empty() ? "{}" : feed.status;
}

std::shared_ptr<PageClient> addPageClient(PageFeed& feed) {
    std::lock_guard lock(feed.mutex);
    if (feed.closing || feed.clients.size() >= pageClientLimit) return nullptr;
    auto client = std::make_shared<PageClient>();
    if (!feed.status.empty()) client->events.push_back(statusEvent(feed.status));
    for (const auto& row : feed.rows) client->events.push_back(messageEvent(row.second));
    feed.clients.push_back(client);
    return client;
}

void removePageClient(PageFeed& feed, const std::shared_ptr<PageClient>& client) {
    std::lock_guard lock(feed.mutex);
    client->dropped = true;
    // The client may already be gone from the list, dropped by a publish or by closing; then
    // nothing is erased.
    feed.clients.erase(std::remove(feed.clients.begin(), feed.clients.end(), client),
                       feed.clients.end());
}

bool takePageEvents(PageFeed& feed, PageClient& client, int milliseconds,
                    std::vector<std::string>& events) {
    std::unique_lock lock(feed.mutex);
    feed.changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                          [&client] { return client.dropped || !client.events.empty(); });
    // A timeout is not a drop: it returns true with events empty.
    if (client.dropped) return false;
    events.assign(client.events.begin(), client.events.end());
    client.events.clear();
    return true;
}

void closePageFeed(PageFeed& feed) {
    {
        std::lock_guard lock(feed.mutex);
        feed.closing = true;
        for (const auto& client : feed.clients) {
            client->dropped = true;
            client->events.clear();
        }
        feed.clients.clear();
    }
    feed.changed.notify_all();
}

}  // namespace tavrix
