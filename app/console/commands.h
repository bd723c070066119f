#pragma once
// What tavrix-update does with its command line besides the update itself:
// the version, the image facts, --image, --list, and the note on which unit
// a run takes. Each writes its output to the given streams and returns the
// exit status (console_host.h).
#include <cstdio>
#include <string>
#include <string_view>

#include "app/console/device_listing.h"
#include "app/host/outcome_line.h"

namespace tavrix {

// For the commands whose output is their result: writes it and returns
// status, or says on errors why it could not be written and returns 1.
int printCommandOutput(std::string_view text, int status, std::FILE* out, std::FILE* errors);

int showVersion(std::FILE* out, std::FILE* errors);
// file empty: the built-in image. json: one document, with the SHA-256 of
// the file's bytes as read (null in a build without it).
int showImageInfo(const std::string& file, bool json, std::FILE* out, std::FILE* errors);
// Checks the file as the build checks the built-in image and makes it the
// image runs store. False after printing why it was refused.
bool chooseImageFile(const std::string& file, std::FILE* errors);
// The device library (and details query) must be installed. Only reads.
int listDevices(bool json, std::FILE* out, std::FILE* errors);
// When no unit was chosen and more than one device of the family is
// attached: the one line that names the unit a run takes and how to
// choose another, or empty.
std::string chosenUnitNote(const DeviceListing& listing);
// The unit a run is about to take, for its outcome line.
UnitSeen unitTheRunTakes(const DeviceListing& listing);
// With a unit choice that nothing in the listing matches: what was looked
// for and what was found instead ("no device at port 1-1; found 1 device
// (no port path)"); else empty.
std::string unmatchedChoiceText(const DeviceListing& listing);
// After a run: whether a listing still finds the unit (by its port path,
// else by the unit choice, else any device of the family).
bool unitStillAttached(const DeviceListing& listing, const UnitSeen& unit);

}  // namespace tavrix
