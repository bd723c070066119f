// What the build and --image agree to store: every rule the run's loader
// holds, and the stricter ones that keep a run from reporting success with
// pages left unwritten.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "hex_text.h"
#include "image/image_acceptance.h"

namespace tavrix {
namespace {

using testing::hexEndOfFile;
using testing::hexRecord;

// First bytes on page 9, the identity at the end of lastPage.
std::string imageText(uint8_t deviceCode, unsigned lastPage, uint8_t major = 1, uint8_t minor = 2) {
    return hexRecord(0x1200, {0x0C, 0x94, 0x34, 0x12}) +
           hexRecord(lastPage * 512 + 0x1FB, {deviceCode, major, minor});
}

struct RefusalCase {
    const char* name;
    std::string text;
    const char* reason;  // a part of the reason given
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

std::string lowerCased(std::string text, std::size_t at) {
    text[at] = static_cast<char>(text[at] - 'A' + 'a');
    return text;
}

std::string withCharacter(std::string text, std::size_t at, char c) {
    text[at] = c;
    return text;
}

std::vector<RefusalCase> refusalCases() {
    const std::string good = imageText(0x84, 0x7C);
    // The identity record's address field "F9FB" starts with the F that
    // is turned to lower case below.
    const std::size_t digitF = good.find("F9FB");
    return {
        {"code 0x81 with data up to page 0x7C", imageText(0x81, 0x7C) + hexEndOfFile,
         "last used page 0x7C is not the signature page 0x1D of device code 0x81"},
        {"code 0x84 with data ending at page 0x1D", imageText(0x84, 0x1D) + hexEndOfFile,
         "last used page 0x1D is not the signature page 0x7C of device code 0x84"},
        {"cut on a record boundary, identity first",
         hexRecord(0x7C * 512 + 0x1FB, {0x84, 1, 2}) + hexRecord(0x1200, {0x01}),
         "no end-of-file record"},
        {"ends right after a header", good + ":00000001", "no end-of-file record"},
        {"junk after the end-of-file record", good + hexEndOfFile + "junk\n",
         "line 4: text after the end-of-file record"},
        {"a record after the end-of-file record", good + hexEndOfFile + hexRecord(0x1200, {1}),
         "text after the end-of-file record"},
        {"lower-case digit", lowerCased(good, digitF) + hexEndOfFile,
         "line 2: lower-case hexadecimal digit 'f'; digits must be upper case"},
        // The loader would read these as 0, and a checksum might even agree.
        {"letter O for a zero", withCharacter(good, digitF, 'O') + hexEndOfFile,
         "line 2: 'O' where only upper-case hexadecimal digits (0-9, A-F) belong"},
        {"space for a digit", withCharacter(good, digitF, ' ') + hexEndOfFile,
         "line 2: a space where only upper-case hexadecimal digits"},
        {"not HEX at all", "Release notes\n" + good + hexEndOfFile,
         "not an Intel HEX file: it does not begin with a record mark ':'"},
        {"empty", "", "not an Intel HEX file: it is empty"},
        // The loader's own rules stay, with their reasons.
        {"extended address record", ":020000040000FA\n" + good + hexEndOfFile,
         "line 1: record type other than data (00) or end of file (01)"},
        {"unknown device code", imageText(0x85, 0x7C) + hexEndOfFile,
         "device code 0x85 at offset 0x1FB of page 0x7C is outside 0x81..0x84"},
    };
}

class RefusedImage : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedImage, IsRefusedWithItsReason) {
    ImageSummary summary;
    std::string reason;
    EXPECT_FALSE(acceptImageText(GetParam().text, summary, reason));
    EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << reason;
}

INSTANTIATE_TEST_SUITE_P(Texts, RefusedImage, ::testing::ValuesIn(refusalCases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& caseInfo) {
                             std::string name;
                             for (const char* p = caseInfo.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(AcceptedImage, LineEndsMayFollowTheEndRecordAndTheSummaryCountsWhatTheTextGives) {
    // A byte given twice counts once; a 0xFF byte the text gives counts.
    const std::string text = imageText(0x83, 0x3E, 3, 4) + hexRecord(0x1200, {0x0C, 0xFF}) +
                             hexEndOfFile + "\n\r\n";
    ImageSummary summary;
    std::string reason;
    ASSERT_TRUE(acceptImageText(text, summary, reason)) << reason;
    EXPECT_EQ(summary.identity.deviceCode, 0x83);
    EXPECT_EQ(summary.identity.versionMajor, 3);
    EXPECT_EQ(summary.identity.versionMinor, 4);
    EXPECT_EQ(summary.lastPage, 0x3E);
    EXPECT_EQ(summary.pageCount, 2u);
    EXPECT_EQ(summary.dataBytes, 7u);
}

// A file of its own in the system's temporary folder, removed at the end.
struct ScratchPath {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("tavrix-image-file-" + std::to_string(std::random_device{}()));
    ~ScratchPath() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ImageFile, IsReadByteForByteUpToTheLimitAndRefusedOneBytePast) {
    ScratchPath file;
    std::string bytes(maximumImageFileBytes, 'A');
    bytes.replace(0, 2, "\r\n");  // read as they are, never folded
    bytes.back() = '\x1A';
    writeBytes(file.path, bytes);
    std::string text;
    std::string reason;
    ASSERT_TRUE(readImageFile(file.path.string(), text, reason)) << reason;
    EXPECT_TRUE(text == bytes);

    writeBytes(file.path, bytes + "A");
    EXPECT_FALSE(readImageFile(file.path.string(), text, reason));
    EXPECT_EQ(reason, "larger than 4 MiB; no image file is that large");
    EXPECT_TRUE(text.empty());
}

#ifndef _WIN32
// What is not a regular file is refused on its open descriptor, at once:
// a FIFO never blocks the open nor the read.
TEST(ImageFile, WhatIsNotARegularFileIsRefusedOnItsDescriptor) {
    ScratchPath fifo;
    ASSERT_EQ(mkfifo(fifo.path.c_str(), 0600), 0);
    std::string text;
    std::string reason;
    EXPECT_FALSE(readImageFile(fifo.path.string(), text, reason));
    EXPECT_EQ(reason, "a FIFO (named pipe), not a regular file");
    EXPECT_FALSE(readImageFile(std::filesystem::temp_directory_path().string(), text, reason));
    EXPECT_EQ(reason, "a directory, not a file");
    EXPECT_FALSE(readImageFile("/dev/null", text, reason));
    EXPECT_EQ(reason, "a device, not a regular file");
}
#endif

std::string withCrLf(const std::string& text) {
    std::string crLf;
    for (char c : text) crLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crLf;
}

TEST(ImageFile, MayEndItsLinesInCrLfWhereTheBuiltInImageMayNot) {
    const std::string lineFeeds = imageText(0x84, 0x7C) + hexEndOfFile;
    ImageSummary summary;
    std::string reason;
    std::string file = withCrLf(lineFeeds);
    EXPECT_FALSE(acceptImageText(file, summary, reason));
    EXPECT_NE(reason.find("not CR LF"), std::string::npos) << reason;
    ASSERT_TRUE(acceptImageFileText(file, summary, reason)) << reason;
    EXPECT_EQ(file, lineFeeds);  // as the run's loader reads it
    EXPECT_EQ(summary.lastPage, 0x7C);

    // Every other rule stays: a lone CR, and a bad digit on a CR LF line.
    std::string loneCr = lineFeeds;
    loneCr[loneCr.find('\n')] = '\r';
    EXPECT_FALSE(acceptImageFileText(loneCr, summary, reason));
    EXPECT_NE(reason.find("line 1: byte 0x0D"), std::string::npos) << reason;
    std::string badDigit = withCrLf(withCharacter(lineFeeds, lineFeeds.find("F9FB"), 'O'));
    EXPECT_FALSE(acceptImageFileText(badDigit, summary, reason));
    EXPECT_NE(reason.find("line 2: 'O'"), std::string::npos) << reason;
}

}  // namespace
}  // namespace tavrix
