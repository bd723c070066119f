// The Windows programs keep no record in this build.
#include "app/console/history_command.h"
#include "app/host/exit_statuses.h"
#include "app/host/program_messages.h"

namespace tavrix {

int showHistory(const CommandLine&, std::FILE*, std::FILE* errors) {
    sayMessage(errors, "no record in this build");
    return exitNotUpdated;
}

}  // namespace tavrix
