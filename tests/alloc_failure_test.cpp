// Every allocation of the library fails in turn, through the exported interface: the line and
// result each failure gives, and a library that works again at the next call.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "remosaic.h"
#include "support/alloc_hooks.h"
#include "support/failing_new.h"
#include "wrapper/remosaic_itf.h"
#include "wrapper/singleton.h"

using namespace remosaic_test;
using remosaic::ArgumentsStorage;
using remosaic::RemosaicWrapperService;
using remosaic::Singleton;

namespace {

constexpr const char* kServer = "RemosaicServer";
constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr uint64_t kFrameBytes = uint64_t{kWidth} * kHeight * 5 / 4;
constexpr uint8_t kUnwritten = 0xee;

enum Call { INIT, GAINMAP_GEN, DEINIT };

class AllocFailureTest : public ClientTest {
  protected:
    void TearDown() override {
        failNthNothrowNew(0);
        failAllNothrowNew(false);
        failNextMallocOfSize(0);
        remosaic_deinit();
        EXPECT_TRUE(singletonsReleased());
        EXPECT_EQ(nullptr, Singleton<ArgumentsStorage>::mInst);
    }

    int call(Call which) {
        switch (which) {
            case INIT:
                return remosaic_init(kWidth, kHeight, 0, 64);
            case GAINMAP_GEN:
                return remosaic_gainmap_gen(mEeprom.data(), mEeprom.size());
            case DEINIT:
                remosaic_deinit();
                return 0;
        }
        return -1;
    }

    // The server ran the frame and the library wrote the destination.
    void expectFrameWorks() {
        std::vector<uint8_t> src(kFrameBytes, 0x6c), dst(kFrameBytes, kUnwritten);
        mLog.clear();
        EXPECT_EQ(0, remosaic_process(src.data(), src.size(), dst.data(), dst.size()));
        EXPECT_EQ(std::vector<std::string>{"RET_OK"}, requestResults(mLog));
        EXPECT_NE(std::vector<uint8_t>(kFrameBytes, kUnwritten), dst);
    }

    // Init and gain maps from the start, then a frame.
    void expectCameraStarts() {
        EXPECT_EQ(0, call(INIT));
        EXPECT_EQ(0, call(GAINMAP_GEN));
        ArgumentsStorage* store = Singleton<ArgumentsStorage>::mInst;
        ASSERT_NE(nullptr, store);
        EXPECT_TRUE(store->status[remosaic::INIT_DONE]);
        EXPECT_TRUE(store->status[remosaic::GAINMAP_GEN_DONE]);
        expectFrameWorks();
    }

    std::vector<uint8_t> mEeprom = eepromBuffer();
};

// Non-throwing allocations each call makes on a good run, so that the cases below, which fail
// them by their place in this order, cover every one: proxy, service, store, port block; the
// five gain-map images and the two index maps.
TEST_F(AllocFailureTest, InventoryOfAllocations) {
    std::vector<int> counts;
    for (Call which : {INIT, GAINMAP_GEN}) {
        resetNothrowNewCount();
        EXPECT_EQ(0, call(which));
        counts.push_back(nothrowNewCount());
    }
    const int16_t wb[4] = {1024, 1024, 1024, 1024};
    const int16_t ae[3] = {1, 1, 1};
    std::vector<uint8_t> src(kFrameBytes), dst(kFrameBytes);
    resetNothrowNewCount();
    EXPECT_EQ(0, remosaic_process_param_set(wb));
    EXPECT_EQ(0, remosaic_process_gain_set(ae));
    EXPECT_EQ(0, remosaic_process(src.data(), src.size(), dst.data(), dst.size()));
    remosaic_deinit();
    counts.push_back(nothrowNewCount());
    EXPECT_EQ((std::vector<int>{4, 7, 0}), counts);
}

using Numbers = std::vector<unsigned>;
using Names = std::vector<std::string>;

struct FailureCase {
    const char* what;
    bool initFirst;  // a good init runs before the failing call
    Call failingCall;
    int nth;  // the failing allocation, counted from the start of the call
    int result;
    const char* module;
    const char* function;
    const char* line;
    int timesLogged;
    Numbers sent;       // requests the failing call had the server run
    Names results;      // and their results
    bool serviceHeld;   // the service exists after the failing call
    Numbers recovered;  // requests of the gain-map call after a failed init
};

const Names kRetried = {"RET_NG", "RET_OK", "RET_OK"};

// One failure, in the order of the inventory. Init reports no failure of its request, and the
// next call tries again what it missed; a failed gain-map request is sent again after an init,
// which then finds the allocation working.
// clang-format off
const FailureCase kFailures[] = {
    {"proxy", false, INIT, 1, 0, kClient, "requestService", "Failde to get service instance\n", 1,
     {}, {}, false, {2, 1, 2}},
    {"service", false, INIT, 2, 0, kClient, "requestService", "check return error : -1", 1,
     {}, {}, false, {2, 1, 2}},
    {"store", false, INIT, 3, 0, kServer, "RemosaicServer", "do occur nullptr exception forcely", 1,
     {1}, {"RET_OK"}, true, {2}},
    {"port block", false, INIT, 4, 0, kServer, "doInit", "failed to port init!", 1,
     {1}, {"RET_NG"}, true, {2, 1, 2}},
    {"crosstalk map", true, GAINMAP_GEN, 1, 0, kServer, "doGainmapGen",
     "failed to alloc gainamp heap!", 1, {2, 1, 2}, kRetried, true, {}},
    {"sensor crosstalk map", true, GAINMAP_GEN, 2, 0, kServer, "doGainmapGen",
     "failed to sensor xtalk init!", 1, {2, 1, 2}, kRetried, true, {}},
    {"sensor cluster map", true, GAINMAP_GEN, 3, 0, kServer, "doGainmapGen",
     "failed to sensor cluster init!", 1, {2, 1, 2}, kRetried, true, {}},
    {"PD map", true, GAINMAP_GEN, 4, 0, kServer, "doGainmapGen",
     "failed to alloc pd gainamp heap!", 1, {2, 1, 2}, kRetried, true, {}},
    {"first index map", true, GAINMAP_GEN, 5, 0, kServer, "doGainmapGen",
     "failed to alloc pd gainamp heap!", 1, {2, 1, 2}, kRetried, true, {}},
    {"second index map", true, GAINMAP_GEN, 6, 0, kServer, "doGainmapGen",
     "failed to alloc pd gainamp heap!", 1, {2, 1, 2}, kRetried, true, {}},
    {"GGC map", true, GAINMAP_GEN, 7, 0, kServer, "doGainmapGen",
     "failed to alloc ggc gainamp heap!", 1, {2}, {"RET_OK"}, true, {}},
};
// clang-format on

class OneFailureTest : public AllocFailureTest,
                       public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OneFailureTest, LogsAndRecovers) {
    const FailureCase& c = GetParam();
    if (c.initFirst) {
        ASSERT_EQ(0, call(INIT));
    }
    mLog.clear();

    failNthNothrowNew(c.nth);
    EXPECT_EQ(c.result, call(c.failingCall));
    failNthNothrowNew(0);
    EXPECT_TRUE(mLog.has(c.module, c.function, c.line));
    EXPECT_EQ(c.timesLogged, mLog.count(c.line));
    EXPECT_EQ(c.sent, requestsSeen(mLog));
    EXPECT_EQ(c.results, requestResults(mLog));
    EXPECT_EQ(c.serviceHeld, Singleton<RemosaicWrapperService>::mInst != nullptr);

    // The camera carries on from where the failure left it.
    if (c.failingCall == INIT) {
        mLog.clear();
        EXPECT_EQ(0, call(GAINMAP_GEN));
        EXPECT_EQ(c.recovered, requestsSeen(mLog));
    }
    expectFrameWorks();
}

INSTANTIATE_TEST_SUITE_P(EachAllocation, OneFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             std::string name = info.param.what;
                             for (char& c : name) {
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// Without the store the server's constructor can only say so; the init that follows makes the
// store and runs in full.
TEST_F(AllocFailureTest, StoreMadeByTheInitAfterTheConstructorMissedIt) {
    failNthNothrowNew(3);
    EXPECT_EQ(0, call(INIT));
    failNthNothrowNew(0);
    ArgumentsStorage* store = Singleton<ArgumentsStorage>::mInst;
    ASSERT_NE(nullptr, store);
    EXPECT_TRUE(store->status[remosaic::INIT_DONE]);
    EXPECT_EQ(uint64_t{kWidth}, store->curr_width);
}

// A port block that can't be had leaves init undone; the gain-map request is refused and its
// retry runs the init again.
TEST_F(AllocFailureTest, PortBlockFailureIsMadeGoodByTheRetry) {
    failNthNothrowNew(4);
    EXPECT_EQ(0, call(INIT));
    failNthNothrowNew(0);
    ASSERT_NE(nullptr, Singleton<ArgumentsStorage>::mInst);
    EXPECT_FALSE(Singleton<ArgumentsStorage>::mInst->status[remosaic::INIT_DONE]);
    mLog.clear();
    EXPECT_EQ(0, call(GAINMAP_GEN));
    EXPECT_EQ((std::vector<unsigned>{2, 1, 2}), requestsSeen(mLog));
    expectFrameWorks();
}

// A GGC map that can't be had does not fail the generation, so nothing is sent again, and the
// store keeps no GGC record.
TEST_F(AllocFailureTest, GgcFailureIsNotRetried) {
    ASSERT_EQ(0, call(INIT));
    mLog.clear();
    failNthNothrowNew(7);
    EXPECT_EQ(0, call(GAINMAP_GEN));
    failNthNothrowNew(0);
    EXPECT_EQ(std::vector<unsigned>{2}, requestsSeen(mLog));
    ArgumentsStorage* store = Singleton<ArgumentsStorage>::mInst;
    ASSERT_NE(nullptr, store);
    EXPECT_EQ(0u, store->ggc_gainmap.addr);
    EXPECT_EQ(0u, store->ggc_eep.addr);
    EXPECT_NE(0u, store->pdxtalk_gainmap.addr);
}

// When no gain map can be had in either attempt, the call fails; the next one works.
TEST_F(AllocFailureTest, GainMapsMissingInBothAttempts) {
    ASSERT_EQ(0, call(INIT));
    mLog.clear();
    failAllNothrowNew(true);
    EXPECT_EQ(-1, call(GAINMAP_GEN));
    failAllNothrowNew(false);
    EXPECT_EQ(2, mLog.count("failed to alloc gainamp heap!"));
    EXPECT_EQ((std::vector<unsigned>{2, 1, 2}), requestsSeen(mLog));
    EXPECT_EQ(0, call(GAINMAP_GEN));
    expectFrameWorks();
}

// The EEPROM copy is the library's one malloc: without it nothing is copied and the request step
// refuses the call; the next call makes the copy.
TEST_F(AllocFailureTest, EepromCopy) {
    ASSERT_EQ(0, call(INIT));
    mLog.clear();
    failNextMallocOfSize(mEeprom.size());
    EXPECT_EQ(-1, call(GAINMAP_GEN));
    failNextMallocOfSize(0);
    EXPECT_TRUE(mLog.has(kClient, "remosaic_gainmap_gen", "eep buffer addr : (nil), size : 0"));
    EXPECT_TRUE(mLog.has(kClient, "remosaic_gainmap_gen_impl",
                         "Invalid argument! eep_buf_addr is nullptr!!\n"));
    EXPECT_TRUE(requestsSeen(mLog).empty());
    EXPECT_EQ(0, call(GAINMAP_GEN));
    expectFrameWorks();
}

// A de-init with nothing allocatable: neither attempt to get the proxy succeeds, nothing is
// sent, and the library starts again afterwards.
TEST_F(AllocFailureTest, DeinitWithoutProxy) {
    failAllNothrowNew(true);
    EXPECT_EQ(0, call(DEINIT));
    failAllNothrowNew(false);
    EXPECT_EQ(2, mLog.count("Failde to get service instance\n"));
    EXPECT_TRUE(mLog.has(kClient, "cleanupService", "Failde to get service instance\n"));
    EXPECT_TRUE(requestsSeen(mLog).empty());
    EXPECT_TRUE(singletonsReleased());
    expectCameraStarts();
}

// A de-init whose service can't be made sends nothing, and the proxy is released all the same.
TEST_F(AllocFailureTest, DeinitWithoutService) {
    failNthNothrowNew(2);
    EXPECT_EQ(0, call(DEINIT));
    failNthNothrowNew(0);
    EXPECT_TRUE(mLog.has(kClient, "requestService", "check return error : -1"));
    EXPECT_EQ(1, mLog.count("check return error : -1"));
    EXPECT_TRUE(mLog.has("RemosaicProxy", "cleanup", "service is already nullptr!"));
    EXPECT_TRUE(requestsSeen(mLog).empty());
    EXPECT_TRUE(singletonsReleased());
    expectCameraStarts();
}

}  // namespace
