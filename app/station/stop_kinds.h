#pragma once
// What a stop taken by the station means, whatever its platform calls it.
namespace tavrix {

// The terminal (the console window) is gone: nobody is left to confirm a
// stop, so it is never passed on to the units.
bool stopMeansTerminalGone(int number);

}  // namespace tavrix
