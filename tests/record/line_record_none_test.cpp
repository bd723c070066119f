// A build without libpq: a line's address is still told from a file, and
// refused with a message rather than taken for a file's name.
#include <gtest/gtest.h>

#include "app/record/line_record.h"

namespace tavrix {
namespace {

TEST(LineRecordWithoutLibpq, RefusesALineAndSendsNothing) {
    const std::string address = "postgresql://db.example/line";
    ASSERT_TRUE(isLineRecordAddress(address));
    std::string why;
    EXPECT_FALSE(checkLineRecordAddress(address, why));
    EXPECT_NE(why.find("cannot send to a PostgreSQL database"), std::string::npos) << why;
    LineSender sender;
    EXPECT_FALSE(startLineSender("/nonexistent/updates.sqlite", address, sender, why));
    nudgeLineSender(sender);
    stopLineSender(sender, 0);
    int64_t sent = -1;
    EXPECT_FALSE(sendPendingRecords("/nonexistent/updates.sqlite", address, 0, sent, why));
    EXPECT_EQ(sent, 0);
}

}  // namespace
}  // namespace tavrix
