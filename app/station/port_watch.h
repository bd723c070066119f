#pragma once
// Whether a station may take the unit at a port: a unit is known by what
// was seen of it, not by what is at its port now. Once a unit's update has
// ended, its port is taken again only after the unit has been seen to
// leave, and has then come back in application mode (it restarted into
// its new firmware) or stayed away past comebackLimitMilliseconds (it was
// unplugged). A hub that reports the restart late, or a unit slow to
// restart, never gets a unit written twice.
#include <cstdint>
#include <string>

namespace tavrix {

// Far past any restart seen; a unit back later is taken as a new one.
inline constexpr uint32_t comebackLimitMilliseconds = 30000;

enum class PortPhase {
    Free,   // nothing held: a unit seen here is taken
    Taken,  // its unit's process runs
    Ended,  // its unit's update ended; the unit has not been seen to leave
    Away,   // its updated unit left to restart and is not back yet
    Back,   // its updated unit came back; taken again once it leaves
};

struct PortWatch {
    PortPhase phase = PortPhase::Free;
    bool updated = false;      // the unit last taken here was updated
    uint32_t leftAt = 0;       // tick count when it was seen to leave
    // Without port paths: how many units were seen when it was taken.
    unsigned unitsWhenTaken = 0;
};

// What one scan saw at the port.
struct PortSighting {
    bool present = false;
    bool inApplication = false;  // present in application mode
};

enum class PortChange { None, Take, Left };

// Over a library without port paths the units cannot be told apart, so
// they share one watch: the unit taken last counts as there for as long as
// no fewer units are seen than when it was taken (back in application
// mode: as many in application mode). A unit that comes while it is there
// raises that count, so that its own leaving still shows. seen: the units
// seen now; inApplication: those of them in application mode.
PortSighting portlessSighting(PortWatch& watch, unsigned seen, unsigned inApplication);

// Folds one scan into the watch. Take: the unit present is a new one (the
// caller starts it and calls portTaken). Left: the port's unit is gone.
PortChange notePortScan(PortWatch& watch, const PortSighting& seen, uint32_t nowMilliseconds);
void portTaken(PortWatch& watch);
// Its unit's process ended; updated or not.
void portEnded(PortWatch& watch, bool updated);

}  // namespace tavrix
