#pragma once
// A program started with standard input, output or error closed would hand
// those numbers to the next pipe or file it opens, and then read its own
// output as something else (a station's stop pipe) or print into a device.
namespace tavrix {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. First
// thing in main, before anything opens a descriptor.
void openClosedStandardDescriptors();
// Standard output was closed at start: a command whose output is its
// result (--list, --help, ...) cannot deliver it, though every write to
// /dev/null succeeds.
bool standardOutputWasClosed();

}  // namespace tavrix
