// The loader's record rules, one small text per rule.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "image/hex_loader.h"
#include "image/image_identity.h"
#include "image/stored_image.h"
#include "hex_text.h"

namespace tavrix {
namespace {

using testing::hexRecord;

struct LoaderCase {
    const char* name;
    std::string text;
    bool accepted;
    std::vector<std::pair<unsigned, uint8_t>> stored;  // every byte that is not 0xFF
    std::vector<unsigned> pages;                       // every marked page
};

void PrintTo(const LoaderCase& c, std::ostream* out) { *out << c.name; }

const std::string endOfFile = ":00000001FF\n";

// Appends rather than inserts: gcc 12 at -O2 warns falsely (-Wrestrict)
// about "text" + std::string.
std::string joined(std::string first, const std::string& second) {
    first += second;
    return first;
}

std::vector<LoaderCase> loaderCases() {
    return {
        {"data then end of file", hexRecord(0x1200, {0x01, 0x02}) + endOfFile, true,
         {{0x1200, 0x01}, {0x1201, 0x02}}, {9}},
        {"empty text", "", false, {}, {}},
        {"no record mark at the start", joined(" ", hexRecord(0x1200, {0x01})), false, {}, {}},
        {"end of file: checksum and the rest unread",
         hexRecord(0x1200, {0x07}) + ":00000001ZZ\nno records here", true, {{0x1200, 0x07}}, {9}},
        {"extended segment address record", joined(":020000021000EC\n", hexRecord(0x1200, {1})), false,
         {}, {}},
        {"extended linear address record", hexRecord(0x1200, {0x33}) + ":020000040000FA\n", false,
         {{0x1200, 0x33}}, {9}},
        // Nothing is read beyond the end of the text.
        {"header cut short", hexRecord(0x1200, {0x44}) + ":1012", false, {{0x1200, 0x44}}, {9}},
        {"record mark alone", ":", false, {}, {}},
        {"data cut short", ":04120000AABB", false, {}, {}},
        {"checksum missing", ":01120000AA", false, {}, {}},
        {"checksum cut short", ":01120000AA4", false, {}, {}},
        {"text ends right after a header", hexRecord(0x1200, {0x55}) + ":FFFFFF07", true,
         {{0x1200, 0x55}}, {9}},
        {"last record without its line end", hexRecord(0x1200, {0x66}, ""), true,
         {{0x1200, 0x66}}, {9}},
        {"line end of any character", hexRecord(0x1200, {0x01}, "X") + hexRecord(0x1400, {0x02}),
         true, {{0x1200, 0x01}, {0x1400, 0x02}}, {9, 10}},
        {"count 0: checksum only", joined(":00130000ED\n", endOfFile), true, {}, {}},
        {"count 0 with a wrong checksum", joined(":0013000000\n", endOfFile), false, {}, {}},
        {"wrong checksum", ":01120000AA00\n", false, {{0x1200, 0xAA}}, {9}},
        {"below 0x1200", hexRecord(0x11FF, {0x01}), false, {}, {}},
        {"first and last application byte", hexRecord(0x1200, {0x01}) + hexRecord(0xFBFF, {0x02}),
         true, {{0x1200, 0x01}, {0xFBFF, 0x02}}, {9, 125}},
        {"record running past 0xFBFF keeps its earlier bytes", hexRecord(0xFBFE, {0x01, 0x02, 0x03}),
         false, {{0xFBFE, 0x01}, {0xFBFF, 0x02}}, {125}},
        {"a later record overwrites", hexRecord(0x1200, {0x01, 0x02}) + hexRecord(0x1201, {0x09}),
         true, {{0x1200, 0x01}, {0x1201, 0x09}}, {9}},
        {"non-digits read as 0", ":01120000zzED\n", true, {{0x1200, 0x00}}, {9}},
        {"lower-case digits read as 0 and fail the checksum", ":01120000ab42\n", false,
         {{0x1200, 0x00}}, {9}},
        {"CR LF: the LF stands where the next mark belongs",
         hexRecord(0x1200, {0x01}, "\r\n") + hexRecord(0x1400, {0x02}, "\r\n"), false,
         {{0x1200, 0x01}}, {9}},
    };
}

class LoaderRules : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(LoaderRules, AcceptsAndStoresAsTheRecordsSay) {
    const LoaderCase& c = GetParam();
    FlashImage image{};
    image.fill(0xFF);
    PageMap map{};
    EXPECT_EQ(loadHexText(c.text, image, map), c.accepted);

    FlashImage expectedImage{};
    expectedImage.fill(0xFF);
    for (const auto& [address, value] : c.stored) expectedImage[address] = value;
    PageMap expectedMap{};
    for (unsigned page : c.pages) expectedMap[page] = 1;
    for (unsigned address = 0; address < flashSize; ++address)
        ASSERT_EQ(image[address], expectedImage[address]) << "address 0x" << std::hex << address;
    EXPECT_EQ(map, expectedMap);
}

INSTANTIATE_TEST_SUITE_P(Texts, LoaderRules, ::testing::ValuesIn(loaderCases()),
                         [](const ::testing::TestParamInfo<LoaderCase>& caseInfo) {
                             std::string name;
                             for (const char* p = caseInfo.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(LoaderReports, WhereAndWhyALoadStopped) {
    FlashImage image{};
    PageMap map{};
    HexLoadError error;
    const std::string text = hexRecord(0x1200, {0x01}) + hexRecord(0x1000, {0x02});
    EXPECT_FALSE(loadHexText(text, image, map, &error));
    EXPECT_EQ(error.error, HexError::AddressOutOfRange);
    EXPECT_EQ(error.recordStart, hexRecord(0x1200, {0x01}).size());
    EXPECT_EQ(error.address, 0x1000u);
}

TEST(HexPairToByte, OnlyUpperCaseDigitsCount) {
    EXPECT_EQ(hexPairToByte('0', '0'), 0x00);
    EXPECT_EQ(hexPairToByte('9', 'F'), 0x9F);
    EXPECT_EQ(hexPairToByte('A', '1'), 0xA1);
    EXPECT_EQ(hexPairToByte('F', 'F'), 0xFF);
    EXPECT_EQ(hexPairToByte('a', 'f'), 0x00);
    EXPECT_EQ(hexPairToByte('G', '7'), 0x07);
    EXPECT_EQ(hexPairToByte('3', ':'), 0x30);
}

TEST(StoredImage, LoadsTheSameOnEveryRun) {
    UpdateJob first;
    first.flashImage.fill(0xFF);
    ASSERT_TRUE(loadStoredImage(first));
    UpdateJob second;
    second.flashImage.fill(0xFF);
    ASSERT_TRUE(loadStoredImage(second));
    EXPECT_EQ(first.flashImage, second.flashImage);
    EXPECT_EQ(first.pageMap, second.pageMap);

    const uint8_t lastPage = lastUsedPage(first.pageMap);
    EXPECT_EQ(lastPage, 0x7C);
    const ImageIdentity identity = readImageIdentity(first.flashImage, lastPage);
    EXPECT_EQ(identity.deviceCode, 0x84);
    EXPECT_EQ(identity.versionMajor, 1);
    EXPECT_EQ(identity.versionMinor, 2);
    // Unused pages exist, and pages 0..8 are never loaded.
    EXPECT_EQ(first.pageMap[0x21], 0);
    for (unsigned page = 0; page < firstApplicationPage; ++page) EXPECT_EQ(first.pageMap[page], 0);
}

TEST(StoredImage, UsesOnlyStoredValuesThatDescramble) {
    for (std::size_t i = 0; i < storedImageSize; ++i) {
        ASSERT_GE(StoredImage[i], lowestStoredValue) << i;
        ASSERT_LE(StoredImage[i], highestStoredValue) << i;
        ASSERT_NE(DescrambleTable[StoredImage[i] - lowestStoredValue], 0) << i;
    }
}

}  // namespace
}  // namespace tavrix
