/*
 * Fills an update's row in two halves from what the host and the run already know. recordedImage
 * gathers the image's details beforehand, startRunRecord copies them into a blank row, and
 * endRunRecord adds the outcome to that same row. Storing the row is left to the caller, which
 * holds it between the two calls.
 */
#include "app/record/run_record.h"

#include <chrono>

#include "app/host/value_text.h"
#include "app/record/image_digest.h"
#include "app/record/record_id.h"
#include "app/record/record_writer.h"
#include "image/image_choice.h"

namespace tavrix {

RecordedImage recordedImage(const std::string& fileName) {
    RecordedImage image;
    const std::size_t slash = fileName.find_last_of("/\\");
    // Both separators count on every platform, so "fw\new/a.bin" gives "a.bin"; a name without one
    // is kept whole.
    image.name = fileName.empty()               ? "built-in"
                 : slash == std::string::npos ? fileName
                                              : fileName.substr(slash + 1);
    const std::string text = chosenImageText();
    image.size = static_cast<int64_t>(text.size());
    std::string why;
    // A digest that fails leaves an empty field and does not hold up the rest.
    if (!imageSha256(text, image.sha256, why)) image.sha256.clear();
    ImageSummary summary;
    if (chosenImageSummary(summary, why) &&
        !isNoVersion(summary.identity.versionMajor, summary.identity.versionMinor))
        image.version = versionText(summary.identity.versionMajor, summary.identity.versionMinor);
    return image;
}

int64_t recordNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool startRunRecord(const RunRecordStart& start, const RecordedImage& image, UpdateRecord& record,
                    std::string& why) {
    // Drops what an earlier update left, such as endPage, which is not set again here.
    record = UpdateRecord{};
    if (!newRecordId(record.id, why)) return false;
    record.startedMs = recordNowMs();
    record.host = thisHostName();
    record.station = start.station.empty() ? record.host : start.station;
    record.programVersion = TAVRIX_VERSION;
    record.frontEnd = start.frontEnd;
    record.portPath = start.portPath;
    record.serial = start.serial;
    record.imageName = image.name;
    record.imageSha256 = image.sha256;
    record.imageSize = image.size;
    record.versionAfter = image.version;
    return true;
}

// A failed page goes before a stop. Without one, a stop signal after 2 of 67 pages gives endPage
// 2, while a stop at 0 or 67 leaves -1, since no page or every page was written by then.
void endRunRecord(UpdateRecord& record, const UpdateEnd& end, unsigned pagesWritten,
                  const std::string& reason) {
    const RunReport& report = end.report;
    record.endedMs = recordNowMs();
    record.result = end.outcome == RunOutcome::Updated ? resultUpdated : resultNotUpdated;
    record.reasonCode = reasonCode(end);
    record.reason = end.outcome == RunOutcome::Updated ? std::string() : reason;
    // Unread, the report's zeros would pass for device code 0 and a real version; the row keeps -1
    // and an empty text instead.
    if (report.deviceInfoRead) {
        record.deviceCode = report.deviceCode;
        record.versionBefore = versionText(report.deviceVersionMajor, report.deviceVersionMinor);
    }
    record.pages = report.imagePages;
    record.pagesWritten = end.outcome == RunOutcome::Updated ? report.imagePages : pagesWritten;
    // Numbered as the progress and the outcome line count it ("page 2 of 67").
    if (report.faultPageNumber > 0)
        record.endPage = static_cast<int>(report.faultPageNumber);
    else if (end.stopSignal != 0 && record.pagesWritten > 0 && record.pagesWritten < record.pages)
        record.endPage = static_cast<int>(record.pagesWritten);
}

std::string notOnRecordText(const std::string& why) { return "not on record: " + why; }

}  // namespace tavrix
