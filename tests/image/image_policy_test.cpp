// The image check and the version policy as one table: which image, on
// which device, answered how, gives which box or question, programming or
// not, and the proceed flag.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "hex_text.h"
#include "image/hex_loader.h"
#include "image/image_check.h"
#include "image/version_policy.h"

namespace tavrix {
namespace {

using testing::hexEndOfFile;
using testing::hexRecord;

struct Identity {
    uint8_t deviceCode, major, minor;
};

// Code in page 9, the identity (when given) at the end of lastPage.
std::string imageText(uint8_t lastPage, std::optional<Identity> identity) {
    std::string text = hexRecord(0x1200, {0xDE, 0xAD, 0xBE, 0xEF});
    const unsigned page = lastPage * pageSize;
    if (identity)
        text += hexRecord(page + identityDeviceCodeOffset,
                          {identity->deviceCode, identity->major, identity->minor});
    else
        text += hexRecord(page, {0x00});
    return text + hexEndOfFile;
}

struct PolicyCase {
    const char* name;
    std::string text;
    uint8_t deviceCode;
    uint8_t deviceMajor, deviceMinor;
    std::optional<Answer> answer;  // none: the box cannot be shown
    std::vector<std::string> events;
    std::string output;  // standard output after the open
    bool programmed;
    uint8_t flag;
};

void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

const std::string notSupported =
    "box: The device specified by this hex file is not supported by this bootloader!";
const std::string notRecognized =
    "box: The selected hex file has a device code that is not recognized by this bootloader "
    "software!";
const std::string noMatch = "box: The device code in the hex file does not match the selected device!";
const std::string downgradeQuestion = "ask Ok?: \nReplacing with an older firmare";
const std::string downgradeOutput = "\nReplacing with an older firmare ?";
const std::string noVersionQuestion = "ask  : Error";
const std::string noVersionOutput = "Wrong firmware version";
// What readDeviceInfo prints when programming reads the signature back: the
// simulated device reports the version its signature page now carries.
std::string versionLine(int major, int minor) {
    return "Application Version: " + std::to_string(major) + "." + std::to_string(minor) + "\n";
}

std::vector<PolicyCase> policyCases() {
    const Identity v12{0x84, 1, 2};
    return {
        {"newer image", imageText(0x7C, v12), 0x84, 1, 0, {}, {}, versionLine(1, 2), true, 1},
        {"equal versions", imageText(0x7C, Identity{0x84, 1, 0}), 0x84, 1, 0, {}, {},
         versionLine(1, 0), true, 1},
        {"major outweighs minor", imageText(0x7C, Identity{0x84, 2, 0}), 0x84, 1, 255, {}, {},
         versionLine(2, 0), true, 1},
        {"device 255.255 takes any versioned image", imageText(0x7C, v12), 0x84, 255, 255, {}, {},
         versionLine(1, 2), true, 1},
        {"downgrade, Yes", imageText(0x7C, Identity{0x84, 1, 255}), 0x84, 2, 0, Answer::Yes,
         {downgradeQuestion}, downgradeOutput + versionLine(1, 255), true, 1},
        {"downgrade, No", imageText(0x7C, Identity{0x84, 1, 255}), 0x84, 2, 0, Answer::No,
         {downgradeQuestion}, downgradeOutput, false, 0},
        // A question nobody saw was never answered Yes.
        {"downgrade, box not shown", imageText(0x7C, Identity{0x84, 1, 255}), 0x84, 2, 0,
         std::nullopt, {downgradeQuestion}, downgradeOutput, false, 0},
        {"no version, Yes, even on 255.255", imageText(0x7C, Identity{0x84, 0xFF, 0xFF}), 0x84,
         255, 255, Answer::Yes, {noVersionQuestion}, noVersionOutput + versionLine(255, 255), true,
         1},
        {"no version, No", imageText(0x7C, Identity{0x84, 0xFF, 0xFF}), 0x84, 1, 0, Answer::No,
         {noVersionQuestion}, noVersionOutput, false, 0},
        {"no version, box not shown", imageText(0x7C, Identity{0x84, 0xFF, 0xFF}), 0x84, 1, 0,
         std::nullopt, {noVersionQuestion}, noVersionOutput, false, 0},
        {"loader refuses", hexRecord(0x1000, {0x01}) + hexEndOfFile, 0x84, 1, 0, {},
         {"box: input file not found"}, "", false, 0},
        {"end of file only", hexEndOfFile, 0x84, 1, 0, {}, {notSupported}, "", false, 0},
        {"last page 0x7D", imageText(0x7D, v12), 0x84, 1, 0, {}, {notSupported}, "", false, 0},
        {"last page 0x7B", imageText(0x7B, v12), 0x84, 1, 0, {}, {notSupported}, "", false, 0},
        {"no identity bytes", imageText(0x7C, std::nullopt), 0x84, 1, 0, {}, {notRecognized}, "",
         false, 0},
        {"device code 0x85", imageText(0x7C, Identity{0x85, 1, 2}), 0x84, 1, 0, {}, {notRecognized},
         "", false, 0},
        {"device code of another device", imageText(0x3E, Identity{0x83, 1, 2}), 0x84, 1, 0, {},
         {noMatch}, "", false, 0},
        // The last page only has to be a known one; the code alone decides.
        {"last page 0x1D on a 0x84 device", imageText(0x1D, v12), 0x84, 1, 0, {}, {},
         versionLine(255, 255), true, 1},
        {"0x83 image on a 0x83 device", imageText(0x3E, Identity{0x83, 1, 2}), 0x83, 1, 0, {}, {},
         versionLine(1, 2), true, 1},
    };
}

class ImagePolicy : public testing::DeviceFixture,
                    public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(ImagePolicy, DecidesAsTheTableSays) {
    const PolicyCase& c = GetParam();
    openOn(testing::bootloaderDevice(c.deviceMajor, c.deviceMinor, c.deviceCode));
    if (c.answer) answers.push_back(*c.answer);

    // Steps as the run takes them, each only while the flag is set.
    checkImage(job, [&c](UpdateJob& j) { return loadHexText(c.text, j.flashImage, j.pageMap); });
    if (proceedFlag == 1) applyVersionPolicy(job);

    EXPECT_EQ(events, c.events);
    EXPECT_EQ(standardOutput, c.output);
    EXPECT_EQ(anyRequestWith(static_cast<uint8_t>(BootloaderCommand::SetFlashKeys)), c.programmed);
    EXPECT_EQ(proceedFlag, c.flag);
    if (c.programmed) {
        EXPECT_EQ(sim::deviceSignature(0), validationSignature);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImagePolicy, ::testing::ValuesIn(policyCases()),
                         [](const ::testing::TestParamInfo<PolicyCase>& caseInfo) {
                             std::string name;
                             for (const char* p = caseInfo.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

class ImageCheck : public testing::DeviceFixture {};

TEST_F(ImageCheck, KeepsTheIdentityWhenTheDeviceCodeDoesNotMatch) {
    openOn(testing::bootloaderDevice());
    const std::string text = imageText(0x1D, Identity{0x82, 3, 4});
    checkImage(job, [&text](UpdateJob& j) { return loadHexText(text, j.flashImage, j.pageMap); });
    EXPECT_EQ(events, std::vector<std::string>{noMatch});
    EXPECT_EQ(job.identity.deviceCode, 0x82);
    EXPECT_EQ(job.identity.versionMajor, 3);
    EXPECT_EQ(job.identity.versionMinor, 4);
    // The image was prepared afresh: filler everywhere the text gave nothing.
    EXPECT_EQ(job.flashImage[0x1204], 0xFF);
    EXPECT_EQ(job.flashImage[0], 0xFF);
}

}  // namespace
}  // namespace tavrix
