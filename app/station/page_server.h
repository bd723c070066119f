#pragma once
// The station's live page over HTTP, served on threads of its own from a
// PageFeed (page_feed.h): "/" the page, "/api/units" the rows as JSON,
// "/api/events" the same JSON Lines objects as Server-Sent Events. Read
// only: GET and HEAD, nothing else.
#include <memory>
#include <string>

#include "app/station/page_address.h"
#include "app/station/page_feed.h"

namespace tavrix {

struct PageServer;

// Binds `address` and starts serving `feed`, which must outlive the
// server. False with `error` when the address cannot be bound (in use, not
// this machine's) or this build has no page. `bound` gets the port chosen
// for port 0.
bool startPageServer(const PageAddress& address, PageFeed& feed,
                     std::shared_ptr<PageServer>& server, PageAddress& bound, std::string& error);
// Closes every browser's stream and the listening socket, and waits for
// the page's threads.
void stopPageServer(std::shared_ptr<PageServer>& server);
// The machine's name, as the page names a station that was given none.
std::string pageHostName();

}  // namespace tavrix
