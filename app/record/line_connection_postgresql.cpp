#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "app/record/line_connection.h"

namespace tavrix {
namespace {

// libpq's reason on one line.
std::string oneLine(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::string line;
    for (const char c : text) line += c == '\n' ? std::string("; ") : std::string(1, c);
    // The host and database are named already: libpq's own preamble goes.
    const std::size_t failed = line.find(" failed: ");
    if (line.starts_with("connection to server") && failed != std::string::npos)
        line.erase(0, failed + 9);
    for (std::size_t twice; (twice = line.find("  ")) != std::string::npos;) line.erase(twice, 1);
    return line.empty() ? std::string("no reason given") : line;
}

LineClock::time_point stepEnd(const LineBudget& budget) {
    LineClock::time_point end = LineClock::now() + std::chrono::milliseconds(budget.stepMs);
    if (budget.hardEnd)
        end = std::min(end, LineClock::time_point(LineClock::duration(budget.hardEnd->load())));
    return end;
}

enum class Waited { ready, timedOut, failed };

// Waits for the socket; the deadline is read again every slice, since a stop
// may pull it in.
Waited waitForSocket(int socket, bool forWrite, const LineBudget& budget,
                     LineClock::time_point end) {
    if (socket < 0) return Waited::failed;
    for (;;) {
        if (budget.hardEnd)
            end = std::min(end, LineClock::time_point(LineClock::duration(budget.hardEnd->load())));
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - LineClock::now());
        if (left.count() <= 0) return Waited::timedOut;
        pollfd watched{socket, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        const int slice = static_cast<int>(std::min<int64_t>(left.count(), 100));
        const int ready = poll(&watched, 1, slice);
        if (ready > 0) return Waited::ready;
        if (ready < 0 && errno != EINTR) return Waited::failed;
    }
}

std::string optionValue(const PQconninfoOption* options, const char* keyword) {
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        if (std::string(option->keyword) == keyword && option->val) return option->val;
    return {};
}

}  // namespace

bool parseLineAddress(const std::string& value, LineAddress& address, std::string& why) {
    const std::string refusal =
        "the line's database address carries a password, which the process list shows; put "
        "it in a password file (~/.pgpass, or the file PGPASSFILE names) or a service file "
        "(service=NAME), and leave it out of the address";
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(value.c_str(), &error), &PQconninfoFree);
    if (!options) {
        // libpq's reason may quote the address, so it is kept out when the
        // address might hold a password.
        const bool mayHoldPassword =
            value.find("password") != std::string::npos || value.find('@') != std::string::npos;
        why = "not a PostgreSQL address (a postgresql:// URL or a libpq connection string)";
        if (!mayHoldPassword && error) why += ": " + oneLine(error);
        PQfreemem(error);
        return false;
    }
    if (!optionValue(options.get(), "password").empty()) {
        why = refusal;
        return false;
    }
    address.conninfo = value;
    const std::string service = optionValue(options.get(), "service");
    const std::string host = optionValue(options.get(), "host");
    const std::string hostAddress = optionValue(options.get(), "hostaddr");
    const std::string database = optionValue(options.get(), "dbname");
    if (!host.empty() || !hostAddress.empty() || !database.empty() || service.empty())
        address.label = (host.empty() ? (hostAddress.empty() ? "localhost" : hostAddress) : host) +
                        "/" + (database.empty() ? std::string("(default database)") : database);
    else
        address.label = "service " + service;
    address.stepMs = 10000;
    const std::string timeout = optionValue(options.get(), "connect_timeout");
    if (!timeout.empty()) {
        // libpq counts whole seconds, at least 2; so does the step here.
        const long seconds = std::strtol(timeout.c_str(), nullptr, 10);
        if (seconds > 0) address.stepMs = static_cast<int>(std::max(2L, seconds) * 1000);
    }
    return true;
}

bool LineConnection::open(const LineAddress& address, const LineBudget& budget, std::string& why) {
    close();
    label_ = address.label;
    // Keywords before dbname are defaults the address may override.
    const std::string timeout = std::to_string(std::max(2, address.stepMs / 1000));
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {timeout.c_str(), "tavrix-update", address.conninfo.c_str(), nullptr};
    handle_ = PQconnectStartParams(keywords, values, 1);
    if (!handle_) {
        why = "the line's database at " + label_ + ": out of memory";
        return false;
    }
    PQsetNoticeProcessor(
        handle_, [](void*, const char*) {}, nullptr);
    const LineClock::time_point end = stepEnd(budget);
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    while (PQstatus(handle_) != CONNECTION_BAD && polled != PGRES_POLLING_OK &&
           polled != PGRES_POLLING_FAILED) {
        const Waited waited =
            waitForSocket(PQsocket(handle_), polled == PGRES_POLLING_WRITING, budget, end);
        if (waited == Waited::timedOut) {
            why = "the line's database at " + label_ + ": no answer in time";
            close();
            return false;
        }
        if (waited == Waited::failed) break;
        polled = PQconnectPoll(handle_);
    }
    if (PQstatus(handle_) != CONNECTION_OK) {
        why = "the line's database at " + label_ + ": " + oneLine(PQerrorMessage(handle_));
        close();
        return false;
    }
    PQsetnonblocking(handle_, 1);
    // The server's notices ("already exists, skipping") are not for a
    // station's terminal.
    PQsetNoticeProcessor(
        handle_, [](void*, const char*) {}, nullptr);
    // The server gives up on a statement too, not only this end.
    return run("SET statement_timeout = " + std::to_string(address.stepMs), {}, budget, why);
}

void LineConnection::close() {
    if (handle_) PQfinish(handle_);
    handle_ = nullptr;
}

bool LineConnection::run(const std::string& sql,
                         const std::vector<std::optional<std::string>>& parameters,
                         const LineBudget& budget, std::string& why, std::string* lastValue) {
    if (!handle_) {
        why = "the line's database at " + label_ + ": not connected";
        return false;
    }
    const auto fail = [&](const std::string& reason) {
        why = "the line's database at " + label_ + ": " + reason;
        close();
        return false;
    };
    int sent = 0;
    if (parameters.empty()) {
        sent = PQsendQuery(handle_, sql.c_str());
    } else {
        std::vector<const char*> values;
        for (const auto& parameter : parameters)
            values.push_back(parameter ? parameter->c_str() : nullptr);
        sent = PQsendQueryParams(handle_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0);
    }
    if (!sent) return fail(oneLine(PQerrorMessage(handle_)));
    const LineClock::time_point end = stepEnd(budget);
    // The query out, reading meanwhile so that the server is never stuck
    // on a full socket.
    for (int flushed; (flushed = PQflush(handle_)) != 0;) {
        if (flushed < 0) return fail(oneLine(PQerrorMessage(handle_)));
        const Waited waited = waitForSocket(PQsocket(handle_), true, budget, end);
        if (waited == Waited::timedOut) return fail("no answer in time");
        if (waited == Waited::failed || !PQconsumeInput(handle_))
            return fail(oneLine(PQerrorMessage(handle_)));
    }
    std::string trouble;
    for (;;) {
        while (PQisBusy(handle_)) {
            const Waited waited = waitForSocket(PQsocket(handle_), false, budget, end);
            if (waited == Waited::timedOut) return fail("no answer in time");
            if (waited == Waited::failed || !PQconsumeInput(handle_))
                return fail(oneLine(PQerrorMessage(handle_)));
        }
        PGresult* result = PQgetResult(handle_);
        if (!result) break;
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK && lastValue && PQntuples(result) > 0)
            *lastValue = PQgetvalue(result, PQntuples(result) - 1, 0);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && trouble.empty())
            trouble = oneLine(PQresultErrorMessage(result));
        PQclear(result);
    }
    if (!trouble.empty()) return fail(trouble);
    return true;
}

}  // namespace tavrix
