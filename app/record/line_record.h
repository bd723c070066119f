#pragma once
// The line's shared record: the same rows as the local record, sent to a
// PostgreSQL database that the line's stations share. The local file is
// always written first and is the outbox; a sender beside the updates, on
// its own thread and its own SQLite connection, sends its finished rows once
// the server answers, retrying with backoff while it does not, and marks
// them sent. The row's UUID is the server's key, so a row sent again (a
// crash between the send and the mark) lands once. Every step of the
// sending has a deadline; nothing in it ever waits on a unit, nor a unit on
// it. Every call returns false with why and never throws.
#include <cstdint>
#include <memory>
#include <string>

#include "app/record/record_database.h"

namespace tavrix {

// "postgresql://..." or "postgres://...", or a libpq connection string
// ("host=... dbname=...", "service=NAME"): what --record takes for the line.
bool isLineRecordAddress(const std::string& value);
// Refuses an address this build cannot use, that libpq cannot read, or that
// carries a password (a command line is visible in the process list: a
// password belongs in a password file or a service file).
bool checkLineRecordAddress(const std::string& value, std::string& why);

struct LineSenderState;

// What a station's page or summary shows of its sending.
struct LineSenderStatus {
    bool running = false;
    bool reached = false;  // the last attempt reached the server
    int64_t sent = 0;      // rows sent since the start
    std::string trouble;   // why the last attempt failed; empty when it did not
};

// The sending thread of one local record; movable, not copyable.
struct LineSender {
    LineSender() = default;
    LineSender(const LineSender&) = delete;
    LineSender& operator=(const LineSender&) = delete;
    LineSender(LineSender&&) = default;
    LineSender& operator=(LineSender&& other) noexcept;  // stops this one first
    // A sender never stopped stops here, without waiting to send.
    ~LineSender();
    std::shared_ptr<LineSenderState> state;
};

// Checks the address, notes it in the local file (so that --history can say
// what is not yet sent) and starts the thread, which sends what is left
// from earlier runs at once.
bool startLineSender(const std::string& localRecordPath, const std::string& address,
                     LineSender& sender, std::string& why);
// A row was finished: send soon. Never waits.
void nudgeLineSender(LineSender& sender);
// Sends what is left within deadlineMs, then stops; never blocks much
// longer (a local step's own bound), whatever the server does.
void stopLineSender(LineSender& sender, int deadlineMs);
LineSenderStatus lineSenderStatus(const LineSender& sender);

// One shot, for a console run: sends every finished row not yet sent,
// within deadlineMs; sent is how many went.
bool sendPendingRecords(const std::string& localRecordPath, const std::string& address,
                        int deadlineMs, int64_t& sent, std::string& why);

}  // namespace tavrix
