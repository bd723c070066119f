#include "app/station/port_watch.h"

#include <algorithm>

namespace tavrix {

PortChange notePortScan(PortWatch& watch, const PortSighting& seen, uint32_t now) {
    switch (watch.phase) {
        case PortPhase::Free:
            return seen.present ? PortChange::Take : PortChange::None;
        case PortPhase::Taken:
            return PortChange::None;
        case PortPhase::Ended:
            if (seen.present) {
                // An updated unit left its bootloader only by restarting: seen
                // in its application, it is back, though no scan saw it gone.
                if (watch.updated && seen.inApplication) watch.phase = PortPhase::Back;
                return PortChange::None;
            }
            // A unit that was not updated does not restart: gone is gone.
            if (!watch.updated) {
                watch.phase = PortPhase::Free;
                return PortChange::Left;
            }
            watch.phase = PortPhase::Away;
            watch.leftAt = now;
            return PortChange::None;
        case PortPhase::Away:
            if (seen.present && seen.inApplication) {
                watch.phase = PortPhase::Back;
                return PortChange::None;
            }
            // Present in its bootloader: still on its way, or not going to
            // start; either way not a unit to take yet.
            if (now - watch.leftAt < comebackLimitMilliseconds) return PortChange::None;
            watch.phase = PortPhase::Free;
            return PortChange::Left;
        case PortPhase::Back:
            if (seen.present) return PortChange::None;
            watch.phase = PortPhase::Free;
            return PortChange::Left;
    }
    return PortChange::None;
}

PortSighting portlessSighting(PortWatch& watch, unsigned seen, unsigned inApplication) {
    if (watch.phase == PortPhase::Ended || watch.phase == PortPhase::Back)
        watch.unitsWhenTaken = std::max(watch.unitsWhenTaken, seen);
    // A free watch takes any unit; a held one looks for its own by count.
    const unsigned needed = watch.phase == PortPhase::Free ? 1 : std::max(watch.unitsWhenTaken, 1u);
    PortSighting sighting;
    sighting.present = seen >= needed;
    sighting.inApplication = inApplication >= needed;
    return sighting;
}

void portTaken(PortWatch& watch) {
    watch.phase = PortPhase::Taken;
    watch.updated = false;
}

void portEnded(PortWatch& watch, bool updated) {
    watch.phase = PortPhase::Ended;
    watch.updated = updated;
}

}  // namespace tavrix
