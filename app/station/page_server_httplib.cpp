// The page through cpp-httplib (Debian's libcpp-httplib-dev): a kept HTTP
// server library, so that no parser of requests is ours to get wrong.
#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/station/page_assets.h"
#include "app/station/page_server.h"
#include "app/station/page_socket.h"

namespace tavrix {

struct PageServer {
    httplib::Server http;
    std::thread listening;
    std::atomic<bool> listened{false};  // the listening thread has returned
    PageFeed* feed = nullptr;
};

namespace {

// How long a browser's stream waits for an event before it sends a
// comment, which finds a closed browser and keeps proxies from timing out.
constexpr int eventWaitMilliseconds = 1000;
// A browser that takes nothing for this long is closed: its thread is
// wanted by another.
constexpr time_t writeTimeoutSeconds = 2;
// Every browser's stream holds a thread; the others answer the rest.
constexpr std::size_t spareThreads = 8;

const httplib::Headers safetyHeaders{
    // No inline script or style: the page's own files only.
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
     "img-src 'self'; media-src 'self'; base-uri 'none'; form-action 'none'; "
     "frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

void serveText(httplib::Server& http, const char* path, const char* text, const char* type) {
    http.Get(path, [text, type](const httplib::Request&, httplib::Response& response) {
        response.set_content(text, type);
    });
}

// The stream of one browser: what it missed comes first (addPageClient),
// then every change as it happens.
void serveEvents(httplib::Server& http, PageFeed& feed) {
    http.Get("/api/events", [&feed](const httplib::Request&, httplib::Response& response) {
        std::shared_ptr<PageClient> client = addPageClient(feed);
        if (!client) {
            response.status = 503;
            response.set_content("too many browsers follow this station\n", "text/plain");
            return;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider(
            "text/event-stream",
            [&feed, client](std::size_t, httplib::DataSink& sink) {
                std::vector<std::string> events;
                if (!takePageEvents(feed, *client, eventWaitMilliseconds, events)) return false;
                if (events.empty()) events.emplace_back(": still here\n\n");
                for (const std::string& event : events)
                    if (!sink.write(event.data(), event.size())) return false;
                return true;
            },
            [&feed, client](bool) { removePageClient(feed, client); });
    });
}

void setUpRoutes(PageServer& server, const PageAddress& listening) {
    httplib::Server& http = server.http;
    PageFeed& feed = *server.feed;
    http.set_default_headers(safetyHeaders);
    http.set_write_timeout(writeTimeoutSeconds, 0);
    // A browser's idle connection is let go soon: the station's end waits for it.
    http.set_keep_alive_timeout(1);
    http.set_read_timeout(writeTimeoutSeconds, 0);
    http.new_task_queue = [] { return new httplib::ThreadPool(pageClientLimit + spareThreads); };
    http.set_pre_routing_handler(
        [listening](const httplib::Request& request, httplib::Response& response) {
            // Nothing here changes anything: any other method is refused.
            if (request.method != "GET" && request.method != "HEAD") {
                response.status = 405;
                response.set_header("Allow", "GET, HEAD");
                response.set_content("the station's page is read-only: GET and HEAD only\n",
                                     "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            // A name that is not ours may have been pointed at us by a page
            // elsewhere (DNS rebinding): it must not read the station.
            if (!pageHostAllowed(request.get_header_value("Host"), listening)) {
                response.status = 403;
                response.set_content("this page answers to its own address or localhost only\n",
                                     "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
    serveText(http, "/", pageHtml, "text/html; charset=utf-8");
    serveText(http, "/page.css", pageStyle, "text/css; charset=utf-8");
    serveText(http, "/page.js", pageScript, "text/javascript; charset=utf-8");
    http.Get("/api/units", [&feed](const httplib::Request&, httplib::Response& response) {
        response.set_content(rowsJson(feed), "application/json");
    });
    http.Get("/api/status", [&feed](const httplib::Request&, httplib::Response& response) {
        response.set_content(statusJson(feed), "application/json");
    });
    serveEvents(http, feed);
}

}  // namespace

bool startPageServer(const PageAddress& address, PageFeed& feed,
                     std::shared_ptr<PageServer>& server, PageAddress& bound, std::string& error) {
    auto started = std::make_shared<PageServer>();
    started->feed = &feed;
    started->http.set_socket_options(preparePageSocket);
    bound = address;
    errno = 0;
    if (address.port == 0) {
        bound.port = started->http.bind_to_any_port(address.host);
        if (bound.port <= 0) bound.port = 0;
    } else if (!started->http.bind_to_port(address.host, address.port)) {
        bound.port = 0;
    }
    if (bound.port == 0) {
        const int cause = errno;
        error = "cannot serve the page on " + pageAuthority(address) + ": " +
                (cause != 0 ? std::string(std::strerror(cause))
                            : std::string("the address is in use or not this machine's"));
        return false;
    }
    setUpRoutes(*started, bound);
    PageServer* raw = started.get();
    started->listening = std::thread([raw] {
        raw->http.listen_after_bind();
        raw->listened = true;
    });
    server = std::move(started);
    return true;
}

void stopPageServer(std::shared_ptr<PageServer>& server) {
    if (!server) return;
    closePageFeed(*server->feed);
    // A stop that comes before the thread has begun to listen is not seen
    // by it: asked again until the thread has returned.
    while (!server->listened) {
        server->http.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server->listening.join();
    server.reset();
}

}  // namespace tavrix
