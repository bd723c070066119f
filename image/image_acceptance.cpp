#include "image/image_acceptance.h"

#include <cstdio>
#include <memory>

#include "image/hex_loader.h"
#include "image/image_identity.h"

namespace tavrix {
namespace {

constexpr std::string_view endOfFileRecord = ":00000001FF";

std::string hexByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

unsigned lineOf(std::string_view text, std::size_t position) {
    unsigned line = 1;
    for (std::size_t i = 0; i < position && i < text.size(); ++i)
        if (text[i] == '\n') ++line;
    return line;
}

std::string atLine(std::string_view text, std::size_t position, const std::string& what) {
    return "line " + std::to_string(lineOf(text, position)) + ": " + what;
}

std::string loadFailure(std::string_view text, const HexLoadError& error) {
    std::string reason = atLine(text, error.recordStart, describe(error.error));
    if (error.error == HexError::AddressOutOfRange) reason += " (" + hexByte(error.address) + ")";
    if (error.error == HexError::MissingRecordMark && error.recordStart > 0 &&
        error.recordStart < text.size() && text[error.recordStart] == '\n' &&
        text[error.recordStart - 1] == '\r')
        reason += "; records must end in a single line feed, not CR LF";
    return reason;
}

std::string characterName(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) return std::string("'") + c + "'";
    return byte == ' ' ? std::string("a space") : "byte " + hexByte(byte);
}

// The loader reads any character that is not an upper-case digit as 0, so
// the file would only fail on a checksum that says nothing of the cause, or
// not at all. A CR right before a line feed is the line end's business.
bool findStrayCharacter(std::string_view text, std::size_t& position, std::string& what) {
    // A line that does not begin with a record mark is not a record; the
    // loader and the end-of-file check name it.
    bool lineStart = true, inRecord = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'))) {
            lineStart = true;
            continue;
        }
        if (lineStart) {
            lineStart = false;
            inRecord = c == ':';
            continue;
        }
        if (!inRecord || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) continue;
        position = i;
        what = c >= 'a' && c <= 'f'
                   ? std::string("lower-case hexadecimal digit '") + c +
                         "'; digits must be upper case (0-9, A-F)"
                   : characterName(c) +
                         " where only upper-case hexadecimal digits (0-9, A-F) belong";
        return true;
    }
    return false;
}

std::size_t firstNotLineEnd(std::string_view text, std::size_t from) {
    while (from < text.size() && (text[from] == '\n' || text[from] == '\r')) ++from;
    return from;
}

bool signaturePageOfCode(uint8_t deviceCode, uint8_t& page) {
    for (const DeviceCodeEntry& entry : deviceCodeTable) {
        if (entry.deviceCode == deviceCode) {
            page = entry.signaturePage;
            return true;
        }
    }
    return false;
}

bool refuse(std::string& reason, std::string text) {
    reason = std::move(text);
    return false;
}

}  // namespace

bool acceptImageText(std::string_view text, ImageSummary& summary, std::string& reason) {
    summary = ImageSummary{};
    if (text.empty()) return refuse(reason, "not an Intel HEX file: it is empty");
    if (text.front() != ':')
        return refuse(reason, "not an Intel HEX file: it does not begin with a record mark ':'");
    std::size_t position = 0;
    std::string stray;
    if (findStrayCharacter(text, position, stray))
        return refuse(reason, atLine(text, position, stray));

    // Loaded twice, over erased and over zeroed flash: a byte the text
    // gives reads the same in both, any other differs.
    auto image = std::make_unique<FlashImage>();
    auto zeroed = std::make_unique<FlashImage>();
    image->fill(0xFF);
    zeroed->fill(0x00);
    PageMap map{};
    HexLoadError error;
    if (!loadHexText(text, *image, map, &error)) return refuse(reason, loadFailure(text, error));
    PageMap unused{};
    loadHexText(text, *zeroed, unused);

    // The loader stops at the end-of-file record unread; a text that just
    // ends (cut on a record boundary) loads as well.
    const std::size_t last = error.recordStart;
    if (text.substr(last, endOfFileRecord.size()) != endOfFileRecord)
        return refuse(reason, "no end-of-file record (" + std::string(endOfFileRecord) +
                                  "): the file may be cut short");
    const std::size_t junk = firstNotLineEnd(text, last + endOfFileRecord.size());
    if (junk < text.size())
        return refuse(reason, atLine(text, junk,
                                     "text after the end-of-file record; only line ends may "
                                     "follow it"));

    const uint8_t lastPage = lastUsedPage(map);
    if (!isAcceptedLastPage(lastPage))
        return refuse(reason, "last used page " + hexByte(lastPage) +
                                  " is not a last application page (0x1D, 0x3E or 0x7C)");
    const ImageIdentity identity = readImageIdentity(*image, lastPage);
    if (!isKnownDeviceCode(identity.deviceCode))
        return refuse(reason, "device code " + hexByte(identity.deviceCode) +
                                  " at offset 0x1FB of page " + hexByte(lastPage) +
                                  " is outside 0x81..0x84");
    uint8_t signaturePage = 0;
    signaturePageOfCode(identity.deviceCode, signaturePage);
    if (lastPage != signaturePage)
        return refuse(reason, "last used page " + hexByte(lastPage) +
                                  " is not the signature page " + hexByte(signaturePage) +
                                  " of device code " + hexByte(identity.deviceCode) +
                                  "; the device would stop writing before the image ends");

    summary.identity = identity;
    summary.lastPage = lastPage;
    for (uint8_t flag : map) summary.pageCount += flag != 0 ? 1u : 0u;
    for (std::size_t a = 0; a < flashSize; ++a)
        summary.dataBytes += (*image)[a] == (*zeroed)[a] ? 1u : 0u;
    return true;
}

bool acceptImageFileText(std::string& text, ImageSummary& summary, std::string& reason) {
    std::string lineFeedsOnly;
    lineFeedsOnly.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lineFeedsOnly += text[i];
    if (!acceptImageText(lineFeedsOnly, summary, reason)) return false;
    text = std::move(lineFeedsOnly);
    return true;
}

}  // namespace tavrix
