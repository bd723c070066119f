#pragma once
// One connection to the line's PostgreSQL database, driven without ever
// blocking: libpq's non-blocking connect and queries, each step waited for
// with poll() until its deadline. A deadline may be pulled in from another
// thread (a stop), and every wait notices it within a tenth of a second.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

typedef struct pg_conn PGconn;

namespace tavrix {

using LineClock = std::chrono::steady_clock;

struct LineBudget {
    int stepMs = 10000;  // each step's bound: the address's connect_timeout, else 10 s
    // The end of everything (a stop's deadline), in LineClock ticks;
    // max: none.
    const std::atomic<LineClock::rep>* hardEnd = nullptr;
};

// What the messages call the server: host and database, never more.
struct LineAddress {
    std::string conninfo;
    std::string label;  // "db.example/line" or "service line"
    int stepMs = 10000;
};

// Reads the address with libpq's own parser; refuses one with a password.
bool parseLineAddress(const std::string& value, LineAddress& address, std::string& why);

class LineConnection {
public:
    LineConnection() = default;
    ~LineConnection() { close(); }
    LineConnection(const LineConnection&) = delete;
    LineConnection& operator=(const LineConnection&) = delete;

    bool open(const LineAddress& address, const LineBudget& budget, std::string& why);
    bool isOpen() const { return handle_ != nullptr; }
    void close();
    // Runs sql (several statements when there are no parameters); a NULL
    // parameter is nullopt. lastValue: the first field of the last row
    // returned, if any.
    bool run(const std::string& sql, const std::vector<std::optional<std::string>>& parameters,
             const LineBudget& budget, std::string& why, std::string* lastValue = nullptr);

private:
    PGconn* handle_ = nullptr;
    std::string label_;
};

}  // namespace tavrix
