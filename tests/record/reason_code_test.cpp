// Each code from the facts of a run's report, one case per code.
#include "app/record/reason_code.h"

#include <gtest/gtest.h>

namespace tavrix {
namespace {

// A run that opened the device (running 1.0) and accepted the 1.2 image.
RunReport openedAndAccepted() {
    // Each fact is set to the value of a run that went well, so a case below that changes one
    // field leaves just that field to explain the end. The device's 1.0 is older than the image's
    // 1.2, which keeps the version cases out of the way.
    RunReport report;
    report.startedInApplication = true;
    report.bootloaderFound = true;
    report.deviceInfoRead = true;
    report.deviceVersionMajor = 1;
    report.deviceVersionMinor = 0;
    report.imageAccepted = true;
    report.image = {0x84, 1, 2};
    report.imagePages = 67;
    report.deviceCode = 0x84;
    return report;
}

TEST(ReasonCode, ComesFromTheFactsOfTheReport) {
    struct Case {
        const char* name;
        // A lambda without captures converts to this plain function pointer, so the table needs no
        // std::function.
        void (*change)(UpdateEnd&);
        const char* code;
    };
    const Case cases[] = {
        {"updated", [](UpdateEnd& e) { e.outcome = RunOutcome::Updated; }, ""},
        {"updated before a stop came",
         [](UpdateEnd& e) {
             // The success must win over the signal: a run that reached Updated gets the empty
             // code even with signal 15 noted.
             e.outcome = RunOutcome::Updated;
             e.stopSignal = 15;
         },
         ""},
        {"stopped", [](UpdateEnd& e) { e.stopSignal = 2; }, "stopped"},
        {"no device", [](UpdateEnd& e) { e.outcome = RunOutcome::NoDevice; }, "no-device"},
        {"no permission", [](UpdateEnd& e) { e.outcome = RunOutcome::NotAccessible; },
         "no-permission"},
        {"never started", [](UpdateEnd& e) { e.outcome = RunOutcome::None; }, "not-started"},
        {"unit left",
         [](UpdateEnd& e) {
             // Two facts compete here. A page write fault alone gives "write-failed", as a later
             // case shows; with unitLeft set the answer must be "unit-left".
             e.unitLeft = true;
             e.report.fault = ProgrammingFault::PageWrite;
         },
         "unit-left"},
        {"no bootloader", [](UpdateEnd& e) { e.report.bootloaderFound = false; }, "no-bootloader"},
        {"open failed", [](UpdateEnd& e) { e.report.deviceInfoRead = false; }, "open-failed"},
        {"image refused", [](UpdateEnd& e) { e.report.imageAccepted = false; }, "image-refused"},
        {"crc", [](UpdateEnd& e) { e.report.fault = ProgrammingFault::PageCrc; }, "crc-mismatch"},
        {"write", [](UpdateEnd& e) { e.report.fault = ProgrammingFault::PageWrite; },
         "write-failed"},
        {"erase", [](UpdateEnd& e) { e.report.fault = ProgrammingFault::SignatureErase; },
         "erase-failed"},
        {"keys", [](UpdateEnd& e) { e.report.fault = ProgrammingFault::FlashKeys; },
         "flash-keys-failed"},
        {"signature write", [](UpdateEnd& e) { e.report.fault = ProgrammingFault::SignatureWrite; },
         "signature-write-failed"},
        {"signature mismatch",
         [](UpdateEnd& e) { e.report.fault = ProgrammingFault::SignatureMismatch; },
         "signature-mismatch"},
        {"downgrade declined", [](UpdateEnd& e) { e.report.deviceVersionMajor = 2; },
         "downgrade-declined"},
        {"no version declined",
         [](UpdateEnd& e) {
             // The device code stays 0x84 and just the version bytes change. Compared as numbers,
             // 0xFF.0xFF would be newer than the device's 1.0, so this cannot come out as a
             // downgrade and needs its own code.
             e.report.image = {0x84, 0xFF, 0xFF};
         },
         "no-version-declined"},
        {"not updated, no fact says why", [](UpdateEnd&) {}, "unknown"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so no change leaks into the next. It starts as NotUpdated,
        // which is why the case that changes nothing ends in "unknown".
        UpdateEnd end{RunOutcome::NotUpdated, openedAndAccepted(), false, 0};
        c.change(end);
        EXPECT_EQ(reasonCode(end), c.code) << c.name;
    }
}

}  // namespace
}  // namespace tavrix
