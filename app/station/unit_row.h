#pragma once
// What a station knows of one unit: where it is, who it is, how far its
// update got and how it ended. The unit's own process reports its changes
// as JSON Lines; applyUnitReport folds one of them into the row.
#include <string>

namespace tavrix {

enum class UnitState { Waiting, Switching, Writing, Verifying, Done, Failed, Left };

struct UnitRow {
    std::string port;    // empty: the library tells no port paths
    std::string serial;  // as the listing read it, shown safely; empty: unknown
    UnitState state = UnitState::Waiting;
    unsigned page = 0;
    unsigned pages = 0;
    std::string fromVersion;  // empty: not read
    std::string toVersion;    // the image's
    std::string reason;       // in Failed: why, in one sentence
    std::string firstWarning;  // the first warning the run showed
};

// "waiting", "switching", "writing", ... as JSON and the plain lines name it.
const char* stateName(UnitState state);

// Folds one line of the unit's report into row; true when the row changed
// in a way worth showing. A line that is not a report is ignored.
bool applyUnitReport(UnitRow& row, const std::string& line);

// The unit's process ended without saying how its update ended (it
// crashed, was killed, or stopped by a signal): the row fails with that.
void failUnfinishedRow(UnitRow& row, const std::string& how);

}  // namespace tavrix
