#include "app/station/station_output.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

namespace tavrix {
namespace {

using OrderedJson = nlohmann::ordered_json;

std::string unitName(const UnitRow& row) {
    std::string name = row.port.empty() ? "the unit" : row.port;
    if (!row.serial.empty()) name += " (" + row.serial + ")";
    return name;
}

std::string versionsText(const UnitRow& row, bool updated) {
    if (updated) return (row.fromVersion.empty() ? "" : row.fromVersion + " -> ") + row.toVersion;
    return row.fromVersion.empty() ? "-" : row.fromVersion;
}

OrderedJson textOrNull(const std::string& text) {
    return text.empty() ? OrderedJson(nullptr) : OrderedJson(text);
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string dumped(const OrderedJson& object) {
    return object.dump(-1, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
}

unsigned updatedCount(const std::vector<UnitRow>& rows) {
    unsigned updated = 0;
    for (const UnitRow& row : rows) updated += row.state == UnitState::Done ? 1u : 0u;
    return updated;
}

}  // namespace

std::string utcTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(milliseconds));
    return text;
}

std::string stateText(const UnitRow& row) {
    switch (row.state) {
        case UnitState::Waiting:
            return "waiting for a unit";
        case UnitState::Switching:
            return "switching to its bootloader";
        case UnitState::Writing:
            return "writing page " + std::to_string(row.page) + " of " + std::to_string(row.pages);
        case UnitState::Verifying:
            return "writing and checking the signature";
        case UnitState::Done:
            return "updated";
        case UnitState::Failed:
            return "not updated: " + row.reason;
        case UnitState::Left:
            return "left its port";
    }
    return {};
}

std::string changeLine(const UnitRow& row) {
    std::string line = unitName(row) + ": " + stateText(row);
    if (row.state == UnitState::Done) line += ", " + versionsText(row, true);
    return line + "\n";
}

std::string changeJson(const UnitRow& row, const std::string& time) {
    const bool writing = row.state == UnitState::Writing;
    const bool done = row.state == UnitState::Done;
    const bool failed = row.state == UnitState::Failed;
    OrderedJson change;
    change["time"] = time;
    change["port"] = textOrNull(row.port);
    change["serial"] = textOrNull(row.serial);
    change["state"] = stateName(row.state);
    change["page"] = writing ? OrderedJson(row.page) : OrderedJson(nullptr);
    change["pages"] = writing ? OrderedJson(row.pages) : OrderedJson(nullptr);
    change["from"] = textOrNull(row.fromVersion);
    change["to"] = textOrNull(row.toVersion);
    change["result"] = done ? OrderedJson("updated") : failed ? OrderedJson("not updated")
                                                              : OrderedJson(nullptr);
    change["reason"] = failed ? textOrNull(row.reason) : OrderedJson(nullptr);
    return dumped(change);
}

std::vector<std::string> tableLines(const std::vector<UnitRow>& rows, std::size_t width) {
    std::vector<std::string> lines{padded("PORT", 10) + padded("SERIAL", 18) +
                                   padded("VERSION", 14) + "STATE"};
    for (const UnitRow& row : rows)
        lines.push_back(padded(row.port.empty() ? "-" : row.port, 10) +
                        padded(row.serial.empty() ? "-" : row.serial, 18) +
                        padded(versionsText(row, row.state == UnitState::Done), 14) +
                        stateText(row));
    for (std::string& line : lines)
        if (line.size() > width) line.resize(width);
    return lines;
}

std::string summaryText(const std::vector<UnitRow>& rows) {
    std::string text = "summary: " + std::to_string(updatedCount(rows)) + " of " +
                       std::to_string(rows.size()) + (rows.size() == 1 ? " unit" : " units") +
                       " updated\n";
    for (const UnitRow& row : rows) {
        const bool updated = row.state == UnitState::Done;
        text += "  " + padded(row.port.empty() ? "-" : row.port, 10) +
                padded(row.serial.empty() ? "-" : row.serial, 18) +
                padded(versionsText(row, updated), 14) +
                (updated ? std::string("updated") : "not updated: " + row.reason) + "\n";
    }
    return text;
}

std::string summaryJson(const std::vector<UnitRow>& rows, const std::string& time) {
    const unsigned updated = updatedCount(rows);
    OrderedJson summary;
    summary["time"] = time;
    summary["summary"] = {{"units", rows.size()},
                          {"updated", updated},
                          {"not_updated", rows.size() - updated}};
    return dumped(summary);
}

}  // namespace tavrix
