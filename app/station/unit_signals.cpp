#include "app/station/unit_signals.h"

#include <atomic>

#include "app/host/stop_guard.h"

namespace tavrix {
namespace {

UnitSignalHooks unitHooks;
std::atomic<bool> noted{false};

}  // namespace

bool guardUnitAgainstSignals(UnitSignalHooks hooks) {
    unitHooks = std::move(hooks);
    StopGuardHooks guard;
    guard.writingGoesOn = [](const TakenStop& stop) {
        if (!noted.exchange(true) && unitHooks.note)
            unitHooks.note(stopSignalName(stop.number) +
                           " came while writing: the writing goes on, as stopping would leave "
                           "the unit in its bootloader");
    };
    guard.stopping = [](const TakenStop& stop, bool inWriting, bool) {
        if (unitHooks.stopping) unitHooks.stopping(stop.number, inWriting);
        return -1;
    };
    return guardAgainstStops(std::move(guard));
}

}  // namespace tavrix
