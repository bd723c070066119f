// A build without an HTTP server library: --http is refused at start.
#include "app/station/page_server.h"

namespace tavrix {

struct PageServer {};

bool startPageServer(const PageAddress&, PageFeed&, std::shared_ptr<PageServer>&, PageAddress&,
                     std::string& error) {
    error = "the page is not in this build";
    return false;
}

void stopPageServer(std::shared_ptr<PageServer>& server) {
    server.reset();
}

std::string pageHostName() {
    return {};
}

}  // namespace tavrix
