// A build without a window, the Windows console program: every host is the
// console (TavrixUpdate.exe is the Windows window).
#include "app/window/window_launch.h"

namespace tavrix {

bool windowAvailable() { return false; }
bool runWindow(int&, char**, int& exitStatus) {
    exitStatus = 1;
    return false;
}

void chooseWindowRecord(const RecordChoice&) {}

}  // namespace tavrix
