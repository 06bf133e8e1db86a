// Frames after the first allocate no heap memory anywhere on their path through the library,
// with the status report on or off.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "remosaic.h"
#include "support/alloc_hooks.h"
#include "support/log_capture.h"
#include "support/test_env.h"

using namespace remosaic_test;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr uint64_t kFrameBytes = uint64_t{kWidth} * kHeight * 5 / 4;
constexpr int kFrames = 6;

class FramePathAllocTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Defaults: every level logs, no status report, no bypass, the dump property unset
        // (16: only the exception report, which a good frame never writes).
        for (const char* name : {"vendor.remosaic.debug.loglevel", "vendor.remosaic.debug.info",
                                 "vendor.remosaic.debug.bypass", "vendor.remosaic.debug.dump"}) {
            setProperty(name, "");
        }
        setProperties();

        std::vector<uint8_t> eeprom(8006, 0x21);
        ASSERT_EQ(0, remosaic_init(kWidth, kHeight, 0, 64));
        ASSERT_EQ(0, remosaic_gainmap_gen(eeprom.data(), eeprom.size()));
    }

    void TearDown() override { remosaic_deinit(); }

    // Properties of the case, set before the camera starts.
    virtual void setProperties() {}

    // Allocations made by each of kFrames frames, in order.
    template <typename Frame>
    std::vector<long> allocationsPerFrame(Frame frame) {
        std::vector<long> counts;
        for (int i = 0; i < kFrames; i++) {
            resetAllocationCount();
            frame();
            counts.push_back(allocationCount());
        }
        return counts;
    }

    LogDiscard mDiscard;  // every line is formatted by the library and by liblog
    std::vector<uint8_t> mSrc = std::vector<uint8_t>(kFrameBytes, 0x35);
    std::vector<uint8_t> mDst = std::vector<uint8_t>(kFrameBytes, 0);
};

// Property settings under which frames must stay off the heap: the status report is rendered
// into its static buffer at every request, and logged or not by the level.
struct PropertyCase {
    const char* name;
    const char* info;
    const char* loglevel;
};

const PropertyCase kPropertyCases[] = {
    {"Defaults", "", ""},
    {"StatusReportLogged", "1", "3"},
    {"StatusReportNotLogged", "1", "2"},
};

class FramePathPropertyTest : public FramePathAllocTest,
                              public ::testing::WithParamInterface<PropertyCase> {
  protected:
    void setProperties() override {
        setProperty("vendor.remosaic.debug.info", GetParam().info);
        setProperty("vendor.remosaic.debug.loglevel", GetParam().loglevel);
    }
};

TEST_P(FramePathPropertyTest, FramesAfterTheFirstAllocateNothing) {
    std::vector<long> counts = allocationsPerFrame([this] {
        EXPECT_EQ(0, remosaic_process(mSrc.data(), mSrc.size(), mDst.data(), mDst.size()));
    });
    counts.erase(counts.begin());
    EXPECT_EQ(std::vector<long>(kFrames - 1, 0), counts);
}

TEST_P(FramePathPropertyTest, GainsAndFramesAfterTheFirstAllocateNothing) {
    const int16_t wb[4] = {1800, 1024, 1024, 1500};
    const int16_t ae[3] = {256, 128, 2};
    std::vector<long> counts = allocationsPerFrame([&] {
        EXPECT_EQ(0, remosaic_process_param_set(wb));
        EXPECT_EQ(0, remosaic_process_gain_set(ae));
        EXPECT_EQ(0, remosaic_process(mSrc.data(), mSrc.size(), mDst.data(), mDst.size()));
    });
    counts.erase(counts.begin());
    EXPECT_EQ(std::vector<long>(kFrames - 1, 0), counts);
}

INSTANTIATE_TEST_SUITE_P(Properties, FramePathPropertyTest, ::testing::ValuesIn(kPropertyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The counter sees what the library allocates: a camera started anew makes the proxy, the
// service, the store and the port block, then five gain-map images and two index maps.
TEST_F(FramePathAllocTest, CounterSeesTheLibrarysAllocations) {
    remosaic_deinit();
    std::vector<uint8_t> eeprom(8006, 0x21);
    resetAllocationCount();
    ASSERT_EQ(0, remosaic_init(kWidth, kHeight, 0, 64));
    ASSERT_EQ(0, remosaic_gainmap_gen(eeprom.data(), eeprom.size()));
    EXPECT_GE(allocationCount(), 4 + 7);
}

}  // namespace
