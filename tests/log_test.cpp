// Module logging: level property, switch table, line format.
#include <android/log.h>
#include <gtest/gtest.h>
#include <sys/system_properties.h>

#include "support/log_capture.h"
#include "utils/log.h"

using namespace remosaic;
using remosaic_test::LogCapture;

TEST(LogTest, UnsetPropertyEnablesEverything) {
    __system_property_set("vendor.remosaic.debug.loglevel", "");
    LogCapture capture;
    EXPECT_EQ(1u, remosaic_get_log_level(REMOSAIC_MODULE_SERVER, REMOSAIC_LOG_DEBUG));
    REMOSAIC_LOGI(REMOSAIC_MODULE_SERVER, "hello %d", 5);
    ASSERT_EQ(1u, capture.lines().size());
    EXPECT_EQ("RemosaicServer", capture.lines()[0].module);
    EXPECT_EQ("TestBody", capture.lines()[0].function);
    EXPECT_EQ("hello 5", capture.lines()[0].message);
    EXPECT_EQ(ANDROID_LOG_INFO, capture.lines()[0].priority);
    EXPECT_EQ("Remosaic", capture.lines()[0].tag);
}
