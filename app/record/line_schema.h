#pragma once
// The line's tables on the PostgreSQL server, made when missing and
// versioned in a table of their own, so that a later program can migrate
// them as the local file is migrated.
#include <string>

#include "app/record/line_connection.h"

namespace tavrix {

constexpr int lineSchemaVersion = 1;

// Creates or migrates the line's tables; refuses a server whose tables are
// newer than this program's.
bool prepareLineSchema(LineConnection& connection, const LineBudget& budget, std::string& why);

}  // namespace tavrix
