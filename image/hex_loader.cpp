#include "image/hex_loader.h"

namespace tavrix {
namespace {

constexpr char recordMark = ':';
constexpr uint8_t dataRecord = 0x00;
constexpr uint8_t endOfFileRecord = 0x01;
// ":" count address-high address-low type
constexpr std::size_t headerLength = 9;
// two checksum characters and the one line-end character
constexpr std::size_t trailerLength = 3;

uint8_t digitValue(char c) {
    if (c >= '1' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return 0;
}

bool fail(HexLoadError* error, HexError kind, std::size_t recordStart, unsigned address = 0) {
    if (error) *error = HexLoadError{kind, recordStart, address};
    return false;
}

bool succeed(HexLoadError* error, std::size_t recordStart) {
    if (error) *error = HexLoadError{HexError::None, recordStart, 0};
    return true;
}

}  // namespace

uint8_t hexPairToByte(char first, char second) {
    return static_cast<uint8_t>(digitValue(first) << 4 | digitValue(second));
}

const char* describe(HexError error) {
    switch (error) {
        case HexError::None:
            return "accepted";
        case HexError::MissingRecordMark:
            return "no record mark ':' where a record begins";
        case HexError::TruncatedRecord:
            return "record runs past the end of the text";
        case HexError::UnsupportedRecordType:
            return "record type other than data (00) or end of file (01)";
        case HexError::AddressOutOfRange:
            return "data byte outside 0x1200..0xFBFF";
        case HexError::ChecksumMismatch:
            return "record checksum does not add up to 0";
    }
    return "unknown error";
}

bool loadHexText(std::string_view text, FlashImage& image, PageMap& map, HexLoadError* error) {
    const std::size_t size = text.size();
    std::size_t pos = 0;
    for (;;) {
        const std::size_t start = pos;
        if (pos >= size || text[pos] != recordMark)
            return fail(error, HexError::MissingRecordMark, start);
        if (size - pos < headerLength) return fail(error, HexError::TruncatedRecord, start);
        const uint8_t count = hexPairToByte(text[pos + 1], text[pos + 2]);
        const uint8_t addressHigh = hexPairToByte(text[pos + 3], text[pos + 4]);
        const uint8_t addressLow = hexPairToByte(text[pos + 5], text[pos + 6]);
        const uint8_t type = hexPairToByte(text[pos + 7], text[pos + 8]);
        pos += headerLength;
        // A text that ends right after a header is complete, whatever the
        // header says.
        if (pos == size) return succeed(error, start);

        if (type != dataRecord) {
            // Nothing after an end-of-file record's type is read, not even
            // its checksum.
            if (type == endOfFileRecord) return succeed(error, start);
            return fail(error, HexError::UnsupportedRecordType, start);
        }
        // The data and the checksum must lie inside the text; only the line
        // end may be missing.
        if (size - pos < 2u * count + 2u) return fail(error, HexError::TruncatedRecord, start);

        unsigned sum = count + addressHigh + addressLow + type;
        const unsigned baseAddress = addressHigh * 256u + addressLow;
        for (unsigned i = 0; i < count; ++i, pos += 2) {
            const uint8_t data = hexPairToByte(text[pos], text[pos + 1]);
            const unsigned address = baseAddress + i;
            if (address < firstApplicationAddress || address >= flashSize)
                return fail(error, HexError::AddressOutOfRange, start, address);
            sum += data;
            image[address] = data;  // a later record overwrites an earlier one
            map[address / pageSize] = 1;
        }
        const uint8_t checksum = hexPairToByte(text[pos], text[pos + 1]);
        if (((sum + checksum) & 0xFFu) != 0) return fail(error, HexError::ChecksumMismatch, start);
        pos += trailerLength;
        if (pos >= size) return succeed(error, start);
    }
}

}  // namespace tavrix
