// The station's page without a network: where it may listen, which Host
// headers it answers, and how a browser's queue is kept from slowing the
// station.
#include "app/station/page_feed.h"

#include <gtest/gtest.h>

#include "app/station/page_address.h"

namespace tavrix {
namespace {

TEST(PageAddressTest, TakesAPortAloneOnLoopbackAndANamedAddress) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    };
    // The host comes out ready to bind: "[::1]:8080" loses its brackets and gives "::1", and
    // "localhost:9000" gives the literal 127.0.0.1.
    for (const Case& c :
         {Case{"8080", "127.0.0.1", 8080}, Case{"0", "127.0.0.1", 0},
          Case{"0.0.0.0:80", "0.0.0.0", 80}, Case{"192.168.1.20:8080", "192.168.1.20", 8080},
          Case{"[::1]:8080", "::1", 8080}, Case{"[::]:8080", "::", 8080},
          Case{"localhost:9000", "127.0.0.1", 9000}}) {
        PageAddress address;
        std::string error;
        ASSERT_TRUE(parsePageAddress(c.text, address, error)) << c.text << ": " << error;
        EXPECT_EQ(address.host, c.host) << c.text;
        EXPECT_EQ(address.port, c.port) << c.text;
    }
}

TEST(PageAddressTest, RefusesWhatIsNoAddressAndPort) {
    // 65536 is one past the largest port, and 256 one past the largest IPv4 octet. Without
    // brackets, "::1:8080" doesn't show where the address ends and the port begins. Names other
    // than localhost and zoned addresses such as fe80::1%eth0 are refused too.
    for (const char* text :
         {"", "http", "65536", "-1", "8080:", ":8080", "1.2.3:80", "1.2.3.256:80", "example.com:80",
          "::1:8080", "[::1]", "[1:2]:80", "[fe80::1%eth0]:80", "127.0.0.1:80x"}) {
        PageAddress address;
        std::string error;
        EXPECT_FALSE(parsePageAddress(text, address, error)) << text;
        EXPECT_NE(error.find("--http takes [ADDRESS:]PORT"), std::string::npos) << text;
    }
}

TEST(PageAddressTest, AnswersLocalhostAndAddressesButNoOtherName) {
    PageAddress listening;
    listening.port = 8080;
    // The port may be missing and the case of the name doesn't matter. Address literals pass even
    // when they aren't the listening host, since no DNS lookup stands behind them.
    for (const char* host : {"localhost", "localhost:8080", "LocalHost:8080", "127.0.0.1:8080",
                             "[::1]:8080", "192.168.1.20:8080", "[fe80::1]"})
        EXPECT_TRUE(pageHostAllowed(host, listening)) << host;
    // A name a page elsewhere could point at this machine (DNS rebinding).
    for (const char* host : {"", "evil.example", "evil.example:8080", "localhost.evil.example",
                             "127.0.0.1.evil.example", "[::1", "127.0.0.1:x", "localhost:"})
        EXPECT_FALSE(pageHostAllowed(host, listening)) << host;
}

TEST(PageFeedTest, ANewBrowserGetsTheHeaderAndEveryPortThenEachChange) {
    PageFeed feed;
    publishStatus(feed, R"({"updated":0})");
    publishRow(feed, "1-1", R"({"port":"1-1","state":"writing"})");
    publishRow(feed, "1-2", R"({"port":"1-2","state":"switching"})");
    // The second row for 1-1 replaces its first, so a browser joining now gets three events, not
    // four, and never sees "writing".
    publishRow(feed, "1-1", R"({"port":"1-1","state":"done"})");
    EXPECT_EQ(rowsJson(feed),
              R"([{"port":"1-1","state":"done"},{"port":"1-2","state":"switching"}])");
    const auto client = addPageClient(feed);
    ASSERT_TRUE(client);
    std::vector<std::string> events;
    ASSERT_TRUE(takePageEvents(feed, *client, 0, events));
    EXPECT_EQ(events,
              (std::vector<std::string>{"event: status\ndata: {\"updated\":0}\n\n",
                                        "data: {\"port\":\"1-1\",\"state\":\"done\"}\n\n",
                                        "data: {\"port\":\"1-2\",\"state\":\"switching\"}\n\n"}));
    publishRow(feed, "1-2", R"({"port":"1-2","state":"failed"})");
    // The same vector is passed again: a take must replace its contents, or the three earlier
    // events would still be there.
    ASSERT_TRUE(takePageEvents(feed, *client, 0, events));
    EXPECT_EQ(events,
              std::vector<std::string>{"data: {\"port\":\"1-2\",\"state\":\"failed\"}\n\n"});
}

TEST(PageFeedTest, ABrowserThatFallsBehindIsDroppedAndTheOthersGoOn) {
    PageFeed feed;
    const auto stuck = addPageClient(feed);
    const auto reading = addPageClient(feed);
    std::vector<std::string> events;
    // Runs one round more than the queue limit. The reading client empties its queue each round
    // and so holds one event at most, while the stuck one never takes any.
    for (std::size_t change = 0; change <= pageClientQueueLimit; ++change) {
        publishRow(feed, "1-1", "{\"page\":" + std::to_string(change) + "}");
        ASSERT_TRUE(takePageEvents(feed, *reading, 0, events));
        ASSERT_EQ(events.size(), 1u);
    }
    EXPECT_TRUE(stuck->dropped);
    EXPECT_TRUE(stuck->events.empty()) << "a dropped browser holds no memory";
    EXPECT_FALSE(takePageEvents(feed, *stuck, 0, events));
    EXPECT_EQ(feed.clients.size(), 1u);
}

TEST(PageFeedTest, BrowsersBeyondTheLimitAndAfterTheCloseAreTurnedAway) {
    PageFeed feed;
    std::vector<std::shared_ptr<PageClient>> clients;
    for (std::size_t index = 0; index < pageClientLimit; ++index)
        clients.push_back(addPageClient(feed));
    EXPECT_FALSE(addPageClient(feed));
    // Leaving frees exactly the slot that the next browser gets.
    removePageClient(feed, clients.back());
    EXPECT_TRUE(addPageClient(feed));
    closePageFeed(feed);
    std::vector<std::string> events;
    // This client was neither removed nor dropped, so the false can only come from the close.
    EXPECT_FALSE(takePageEvents(feed, *clients.front(), 0, events))
        << "a closing page wakes each stream";
    EXPECT_FALSE(addPageClient(feed));
}

}  // namespace
}  // namespace tavrix
