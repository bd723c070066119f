#include "image/version_policy.h"

#include "device/process_flags.h"
#include "device/services.h"
#include "image/programming.h"

namespace tavrix {
namespace {

// Version bytes of an image built without a version: erased flash.
constexpr uint8_t noVersionByte = 0xFF;
// A device that reports 255.255 takes any image that carries a version.
constexpr unsigned anyVersionDevice = 0xFFFF;

unsigned combinedVersion(uint8_t major, uint8_t minor) { return major * 256u + minor; }

}  // namespace

void applyVersionPolicy(UpdateJob& job) {
    const ImageIdentity& image = job.identity;
    const unsigned imageVersion = combinedVersion(image.versionMajor, image.versionMinor);
    const unsigned deviceVersion =
        combinedVersion(job.info.appVersionMajor, job.info.appVersionMinor);

    Answer answer = Answer::Yes;
    if (image.versionMajor == noVersionByte && image.versionMinor == noVersionByte) {
        writeDiagnostic("Wrong firmware version");
        explainVersions(job.info.appVersionMajor, job.info.appVersionMinor, image.versionMajor,
                        image.versionMinor);
        answer = askQuestion("Error", " ");
    } else if (imageVersion < deviceVersion && deviceVersion != anyVersionDevice) {
        writeDiagnostic("\nReplacing with an older firmare ?");
        explainVersions(job.info.appVersionMajor, job.info.appVersionMinor, image.versionMajor,
                        image.versionMinor);
        answer = askQuestion("\nReplacing with an older firmare", "Ok?");
    }
    // Once a question is due, only the user's Yes lets programming go
    // ahead; a box that could not be shown was never answered.
    if (answer != Answer::Yes || !programDevice(job)) proceedFlag = 0;
}

}  // namespace tavrix
