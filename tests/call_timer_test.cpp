// The call timer: what its sink receives for a scope of known length.
#include <gtest/gtest.h>

#include <ctime>

#include "wrapper/remosaic_itf.h"

using remosaic::LogTime;

namespace {

struct Received {
    int calls;
    const char* name;
    double seconds;
};

Received gReceived;

// Keeps what the timer hands over, in place of the log line.
struct RecordingSink {
    void operator()(const char* name, double seconds) {
        gReceived.calls++;
        gReceived.name = name;
        gReceived.seconds = seconds;
    }
};

void sleepFor(time_t seconds, long nanoseconds) {
    timespec left = {seconds, nanoseconds};
    while (nanosleep(&left, &left) != 0) {
    }
}

// More than a second, so that both the whole seconds and the nanoseconds count; the margin
// allows for a loaded machine and for emulation.
TEST(CallTimerTest, SinkReceivesTheScopesDurationOnce) {
    static const char kName[] = "remosaic_process";
    gReceived = {};
    {
        LogTime<RecordingSink> timer(kName);
        sleepFor(1, 200000000);
        EXPECT_EQ(0, gReceived.calls);
    }
    EXPECT_EQ(1, gReceived.calls);
    EXPECT_EQ(kName, gReceived.name);
    EXPECT_NEAR(1.2, gReceived.seconds, 0.15);
}

}  // namespace
