#pragma once
// The exit statuses every front-end ends with (the README's table).
namespace tavrix {

constexpr int exitUpdated = 0;
constexpr int exitNotUpdated = 1;
constexpr int exitNoDevice = 2;
constexpr int exitNoDeviceLibrary = 3;
constexpr int exitDeviceNotAccessible = 4;
// Every update succeeded, but one could not be put on record.
constexpr int exitNotOnRecord = 5;
constexpr int exitUsage = 64;

}  // namespace tavrix
