// A thousand camera life cycles through the exported interface leave the heap as one does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fakes/recording_lib.h"
#include "remosaic.h"
#include "support/alloc_hooks.h"
#include "support/log_capture.h"
#include "support/test_env.h"

using namespace remosaic_test;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr uint64_t kFrameBytes = uint64_t{kWidth} * kHeight * 5 / 4;
constexpr int kCycles = 1000;

TEST(LifecycleAllocTest, EveryCycleAllocatesAlikeAndFreesWhatItAllocates) {
    setKnownDebugProperties();
    LogDiscard discard;
    const std::vector<uint8_t> eeprom(8006, 0x21);
    std::vector<uint8_t> src(kFrameBytes, 0x35), dst(kFrameBytes, 0);
    const int16_t wb[4] = {1800, 1024, 1024, 1500};
    const int16_t ae[3] = {256, 128, 2};

    // The loader keeps a dependency list, made at the first dlopen, for an object that was
    // loaded with the program; made here, it is not counted against the first cycle.
    void* handle = dlopen("libremosaiclib.so", RTLD_NOW);
    ASSERT_NE(nullptr, handle) << dlerror();
    dlclose(handle);

    // Allocations of each cycle, failed calls and library runs (gain maps and frame) of each;
    // blocks still live after the first cycle and after the last.
    std::vector<long> counts(kCycles);
    std::vector<int> results(kCycles);
    std::vector<int> runs(kCycles);
    long liveAfterFirst = 0;
    long live = 0;
    for (int i = 0; i < kCycles; i++) {
        fake_reset();
        resetAllocationCount();
        int failures = 0;
        failures += remosaic_init(kWidth, kHeight, 0, 64) != 0;
        failures += remosaic_gainmap_gen(eeprom.data(), eeprom.size()) != 0;
        failures += remosaic_process_param_set(wb) != 0;
        failures += remosaic_process_gain_set(ae) != 0;
        failures += remosaic_process(src.data(), src.size(), dst.data(), dst.size()) != 0;
        remosaic_deinit();
        counts[i] = allocationCount();
        results[i] = failures;
        runs[i] = fake_count_of("Initialize_run4pixel") + fake_count_of("Run_4pixelproc");
        live += allocationCount() - freeCount();
        if (i == 0) liveAfterFirst = live;
    }

    EXPECT_EQ(std::vector<int>(kCycles, 0), results);
    EXPECT_EQ(std::vector<long>(kCycles, counts[0]), counts);
    EXPECT_GE(counts[0], 4 + 7);  // at least proxy, service, store, port block and the maps
    EXPECT_EQ(liveAfterFirst, live);
    EXPECT_EQ(std::vector<int>(kCycles, 2), runs);
}

}  // namespace
