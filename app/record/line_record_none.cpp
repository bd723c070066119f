// A build without libpq (the Windows programs, or a machine without
// libpq-dev) keeps the local record only and refuses a line's address.
#include "app/record/line_record.h"

namespace tavrix {
namespace {

const char* const notInThisBuild =
    "this build keeps the local record only: it cannot send to a PostgreSQL database";

}  // namespace

struct LineSenderState {};

bool checkLineRecordAddress(const std::string&, std::string& why) {
    why = notInThisBuild;
    return false;
}

bool startLineSender(const std::string&, const std::string&, LineSender&, std::string& why) {
    why = notInThisBuild;
    return false;
}

void nudgeLineSender(LineSender&) {}

void stopLineSender(LineSender& sender, int) {
    sender.state.reset();
}

LineSender& LineSender::operator=(LineSender&& other) noexcept {
    if (this != &other) {
        stopLineSender(*this, 0);
        state = std::move(other.state);
    }
    return *this;
}

LineSender::~LineSender() {
    stopLineSender(*this, 0);
}

LineSenderStatus lineSenderStatus(const LineSender&) {
    return {};
}

bool sendPendingRecords(const std::string&, const std::string&, int, int64_t& sent,
                        std::string& why) {
    sent = 0;
    why = notInThisBuild;
    return false;
}

}  // namespace tavrix
