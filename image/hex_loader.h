#pragma once
// The Intel HEX loader: the built-in image's text into the job's flash
// image and page map. Records are read by fixed character positions: ":",
// count, address high, address low, type, data, checksum, and exactly one
// line-end character that is skipped unread.
#include <cstddef>
#include <string_view>

#include "device/update_job.h"

namespace tavrix {

// The byte two text characters stand for, high four bits first. Only "0".."9"
// and "A".."F" are digits; any other character, lower case included, reads
// as 0 without an error (a record checksum catches it).
uint8_t hexPairToByte(char first, char second);

enum class HexError {
    None,
    MissingRecordMark,      // no ":" where a record must begin
    TruncatedRecord,        // header, data or checksum would lie beyond the text
    UnsupportedRecordType,  // neither data (00) nor end of file (01)
    AddressOutOfRange,      // a data byte outside 0x1200..0xFBFF
    ChecksumMismatch,
};

// Where and why a load stopped.
struct HexLoadError {
    HexError error = HexError::None;
    // Character position of the failing record's ":"; after a success,
    // of the record the load ended at.
    std::size_t recordStart = 0;
    unsigned address = 0;         // AddressOutOfRange: the refused address
};

const char* describe(HexError error);

// Parses the text into image and map, which the caller has prepared. True
// when the text was accepted; false at the first error, leaving what was
// stored until then. Never reads beyond the end of the text. The load ends
// with success at an end-of-file record (unread beyond its type), when the
// text ends right after a header, or when it ends after a record's checksum
// with or without its line end.
bool loadHexText(std::string_view text, FlashImage& image, PageMap& map,
                 HexLoadError* error = nullptr);

// Descrambles the built-in image into a working copy and loads it into the
// job's flashImage and pageMap. Prepares neither (checkImage does); shows
// nothing.
bool loadStoredImage(UpdateJob& job);

}  // namespace tavrix
