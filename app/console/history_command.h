#pragma once
// tavrix-update --history: the updates on record, newest first, as lines,
// JSON or CSV, or counted per day and station. Returns the exit status.
#include <cstdio>

#include "app/console/command_line.h"

namespace tavrix {

int showHistory(const CommandLine& options, std::FILE* out, std::FILE* errors);

}  // namespace tavrix
