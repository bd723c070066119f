#pragma once
// A device library that passes every call on to another one and keeps
// account of the handles the updater opened and closed, so a run can be
// checked for handles it never let go of, whatever the library did.
#include "device/device_library.h"

namespace tavrix::faults {

// Wraps `inner` and starts a fresh account; one ledger per process at a time.
DeviceLibrary ledgerLibrary(const DeviceLibrary& inner);

struct HandleAccount {
    unsigned opened = 0;          // opens that delivered a handle
    unsigned neverClosed = 0;     // of those, handles never passed to closeHandle
    unsigned failedCloses = 0;    // closeHandle calls the library refused
    unsigned calls = 0;           // every library call since the account started
    bool overLimit = false;       // the calls ran past the limit
};
HandleAccount handleAccount();
// From the (limit+1)-th call on, every call fails without reaching the
// library, so that a run caught in a loop of calls ends and is seen; 0: none.
void setCallLimit(unsigned limit);

}  // namespace tavrix::faults
