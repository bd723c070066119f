#include "device/update_job.h"

namespace tavrix {

void markClosed(UpdateJob& job) {
    job.deviceHandle = noDevice;
    job.statusText = "Invalid";
    job.signaturePage = signaturePageAfterClose;
}

}  // namespace tavrix
