// Server object: dispatch by request number, init, de-init, capability word and port block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fakes/recording_lib.h"
#include "server_fixture.h"
#include "support/failing_new.h"
#include "wrapper/singleton.h"

using namespace remosaic;
using namespace remosaic_test;

namespace {

// Drives the server through request records and checks its answer, the log, the argument store and
// the calls that reach the fake library. Whole-store checks work on a raw byte copy, padding
// included, so they notice a change in any field without naming it. Tests clear the log just
// before the step they examine, because building the server in SetUp already writes to it. The
// store singleton goes away with the server while the capability word is global and stays, and
// tests that make allocation fail must switch that off again before they expect success.
std::vector<uint8_t> snapshot(const ArgumentsStorage& store) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&store);
    return std::vector<uint8_t>(bytes, bytes + sizeof(store));
}

// Padding counts too, so this holds only for a store that was cleared as one block.
bool allZero(const ArgumentsStorage& store) {
    for (uint8_t byte : snapshot(store)) {
        if (byte != 0) return false;
    }
    return true;
}

// The report a cleared store renders for the log.
std::string clearedReport() {
    ArgumentsStorage cleared;
    // Clears the whole object, including anything its constructor set. The cast to void* avoids a
    // compiler warning about memset on a class type.
    memset(static_cast<void*>(&cleared), 0, sizeof(cleared));
    char text[4096];
    cleared.toString(text, sizeof(text), false);
    return text;
}

class UnsupportedNumberTest : public ServerTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(UnsupportedNumberTest, AnswersFailureAndTouchesNothing) {
    uint32_t num = GetParam();
    RequestInitParam init = initRequest();
    ASSERT_EQ(1, send(init));
    // Taken after a successful init, so the store holds real values and an accidental clearing
    // would show as well as an accidental write.
    std::vector<uint8_t> before = snapshot(store());
    int callsBefore = fake_call_count();
    mLog.clear();

    EXPECT_EQ(-1, sendNum(num));

    std::string n = std::to_string(num);
    std::vector<std::string> expected = {"REQUEST num : " + n + " E",
                                         "not support, REQUEST num : " + n,
                                         "REQUEST num : " + n + " X, ret : RET_NG"};
    // No module is given, so these three lines must be the whole log: no other part of the program
    // may have written anything for this request.
    EXPECT_EQ(expected, mLog.messages());
    EXPECT_TRUE(mLog.has(kServer, "receive", "not support, REQUEST num : " + n));
    EXPECT_EQ(before, snapshot(store()));
    EXPECT_EQ(callsBefore, fake_call_count());
}

// 1 is init and 7 is de-init, so 0 and 8 lie just outside that range and 3 lies within it.
INSTANTIATE_TEST_SUITE_P(Numbers, UnsupportedNumberTest, ::testing::Values(0u, 3u, 8u));

TEST_F(ServerTest, InitForcesFullSizeAndKeepsTheCallersSize) {
    setProperty("vendor.remosaic.debug.info", "1");
    mLog.clear();
    RequestInitParam init = initRequest(4000, 3000);
    ASSERT_EQ(1, send(init));

    ArgumentsStorage& s = store();
    // The request carried 4000 x 3000 as its full size too, so 8160 x 6144 can only come from the
    // server.
    EXPECT_EQ(8160u, s.full_width);
    EXPECT_EQ(6144u, s.full_height);
    EXPECT_EQ(4000u, s.image_width);
    EXPECT_EQ(3000u, s.image_height);
    EXPECT_EQ(4000u, s.curr_width);
    EXPECT_EQ(3000u, s.curr_height);
    EXPECT_EQ(64, s.pedestal);
    EXPECT_EQ(2, s.bayer_order);
    EXPECT_EQ(0, s.camera_number);
    EXPECT_TRUE(s.status[INIT_DONE]);
    EXPECT_STREQ("libremosaiclib.so", s.libname);
    EXPECT_EQ(1, s.user_mode);
    EXPECT_EQ(4, s.gainmap_scale);
    EXPECT_NE(nullptr, server().mLibCaller.mLibHandle);
    EXPECT_EQ(0, server().mCameraIndex);

    // The configuration saw a current size other than the full one.
    EXPECT_TRUE(mLog.has("RemosaicLib", "configure_quad50",
                         "sensor crop configure (w:4000, h:3000, en:0, x:0, y:0)"));
    std::vector<std::string> lines = mLog.messages(kServer);
    // Guards the fixed indexes and back() below, which are undefined on a list that is too short.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ("REQUEST num : 1 E", lines[0]);
    EXPECT_EQ("request remosaic_init()", lines[1]);
    EXPECT_EQ("<caller : doInit>\n", lines[2]);
    EXPECT_EQ("REQUEST num : 1 X, ret : RET_OK", lines.back());
    EXPECT_TRUE(mLog.has(kServer, "doInit", "request remosaic_init()"));
    EXPECT_TRUE(mLog.has(kServer, "print", "<caller : doInit>\n"));
}

TEST_F(ServerTest, DuplicatedInitKeepsTheFirstValues) {
    RequestInitParam first = initRequest(4000, 3000);
    ASSERT_EQ(1, send(first));
    std::vector<uint8_t> before = snapshot(store());
    uint8_t* portBlock = server().mGainmap.mPortParams;
    mLog.clear();

    RequestInitParam second = initRequest(8160, 6144);
    // Size and pedestal both differ from the first request (64 becomes 10), so copying any of them
    // would break the byte comparison below. The answer is still success.
    second.pedestal = 10;
    EXPECT_EQ(1, send(second));

    EXPECT_TRUE(mLog.has(kServer, "doInit", "duplicated calling"));
    EXPECT_EQ(1, mLog.count("duplicated calling"));
    EXPECT_EQ(0, mLog.count("quad50 cpu packed configure()"));
    EXPECT_EQ(before, snapshot(store()));
    EXPECT_EQ(portBlock, server().mGainmap.mPortParams);
}

class CameraNumberTest : public ServerTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(CameraNumberTest, OtherThanZeroIsRefused) {
    int32_t camera = GetParam();
    // The capability word outlives each server, so it is compared with its value before the
    // request and not with a constant.
    uint32_t capability = cam_capability[0];
    mLog.clear();

    RequestInitParam init = initRequest(4000, 3000, camera);
    EXPECT_EQ(-1, send(init));

    std::vector<std::string> errors;
    for (const LogLine& line : mLog.lines()) {
        if (line.module == kServer && line.priority == 6) errors.push_back(line.message);
    }
    // The order matters: the specific reason comes first, then the general message from init,
    // which is the same one as for a library that can't be opened.
    std::vector<std::string> expected = {"not supported camera number : " + std::to_string(camera),
                                         "failed to open library!"};
    EXPECT_EQ(expected, errors);
    EXPECT_FALSE(store().status[INIT_DONE]);
    EXPECT_EQ(nullptr, server().mLibCaller.mLibHandle);
    EXPECT_EQ(nullptr, server().mGainmap.mPortParams);
    EXPECT_EQ(0, server().mCameraIndex);
    EXPECT_EQ(capability, cam_capability[0]);
    EXPECT_EQ(0, mLog.count("quad50 cpu packed configure()"));
    // The request's values are stored, as for any failed init.
    EXPECT_EQ(camera, store().camera_number);

    // Camera 0 afterwards runs in full.
    RequestInitParam good = initRequest();
    EXPECT_EQ(1, send(good));
    EXPECT_TRUE(store().status[INIT_DONE]);
}

// The value -1 would reach in front of cam_capability if it were used as an index, which is why
// mCameraIndex must still be 0 after a refusal.
INSTANTIATE_TEST_SUITE_P(Numbers, CameraNumberTest, ::testing::Values(1, 2, -1, 1000000));

TEST_F(ServerTest, DeinitBeforeInitClearsTheStore) {
    setProperty("vendor.remosaic.debug.info", "1");
    // Puts non-zero values into the store without an init, so that the all-zero check after
    // de-init proves something.
    RequestProcessGainSetGain gains = gainSetRequest(3, 4, 5);
    ASSERT_EQ(1, send(gains));
    mLog.clear();

    EXPECT_EQ(1, sendNum(REQUEST_DEINIT));

    EXPECT_TRUE(allZero(store()));
    EXPECT_TRUE(mLog.has(kServer, "doDeinit", "request remosaic_deinit()"));
    // No init ran, so the library was never opened and its de-init entry point is null; that is
    // logged, yet the request succeeds.
    EXPECT_TRUE(
        mLog.has("RemosaicLib", "deinitCowork", "DeInitialize_run4pixel is nullptr function "));
    std::vector<std::string> lines = mLog.messages(kServer);
    // The printed report equals that of a cleared store, so the clearing comes before the print,
    // and even DEINIT_DONE reads 0 there.
    std::vector<std::string> expected = {"REQUEST num : 7 E", "request remosaic_deinit()",
                                         "<caller : doDeinit>\n", clearedReport(),
                                         "REQUEST num : 7 X, ret : RET_OK"};
    EXPECT_EQ(expected, lines);
    EXPECT_NE(std::string::npos, clearedReport().find("status<INIT_DONE> : 0\n"
                                                      "status<GAINMAP_GEN_DONE> : 0\n"
                                                      "status<PROCESS_PARAM_SET_DONE> : 0\n"
                                                      "status<PROCESS_GAIN_SET_DONE> : 0\n"
                                                      "status<PROCESS_DONE> : 0\n"
                                                      "status<DEINIT_DONE> : 0\n"));
    EXPECT_EQ(0, fake_call_count());
}

TEST_F(ServerTest, DeinitThenInitRunsInFull) {
    initAndGenerate();
    // A failed ASSERT inside initAndGenerate only leaves that helper, so the test checks for
    // itself that generation was reached.
    ASSERT_TRUE(store().status[GAINMAP_GEN_DONE]);

    EXPECT_EQ(1, sendNum(REQUEST_DEINIT));
    EXPECT_TRUE(allZero(store()));
    EXPECT_EQ(nullptr, server().mLibCaller.mLibHandle);
    EXPECT_EQ(nullptr, server().mGainmap.mXtalk.addr);
    EXPECT_EQ(nullptr, server().mGainmap.mPortParams);
    EXPECT_EQ(nullptr, server().mGainmap.mIdxMap);
    EXPECT_EQ(1, fake_count_of("DeInitialize_run4pixel"));
    // De-init leaves no mark of its own: this flag is cleared with the rest of the store, so the
    // next init isn't taken for a duplicate.
    EXPECT_FALSE(store().status[DEINIT_DONE]);

    mLog.clear();
    // Uses another size than the first init, so the width of 8160 checked below can't be left over
    // from the 4000 of before.
    RequestInitParam init = initRequest(8160, 6144);
    EXPECT_EQ(1, send(init));
    EXPECT_TRUE(store().status[INIT_DONE]);
    EXPECT_FALSE(store().status[GAINMAP_GEN_DONE]);
    EXPECT_EQ(1, mLog.count("quad50 cpu packed configure()"));
    EXPECT_EQ(1, mLog.count("libname : libremosaiclib.so"));
    EXPECT_NE(nullptr, server().mLibCaller.mLibHandle);
    ASSERT_NE(nullptr, server().mGainmap.mPortParams);
    // The store and the gain map object point to one block, not to two copies.
    EXPECT_EQ(server().mGainmap.mPortParams, store().port_params);
    EXPECT_EQ(8160u, store().image_width);

    // Generation runs again too.
    RequestGainmapGenParam gen = mRegions.request();
    EXPECT_EQ(1, send(gen));
    // One call comes from initAndGenerate and one from the generation just sent, so de-init did
    // not reset the count but did allow a second run.
    EXPECT_EQ(2, fake_count_of("Initialize_run4pixel"));
}

TEST_F(ServerTest, CapabilityWordAcrossServers) {
    EXPECT_EQ(4u, cam_capability[0]);
    EXPECT_TRUE(mLog.has(kServer, "RemosaicServer", "remosaic capability0 : 4"));
    RequestInitParam init = initRequest();
    ASSERT_EQ(1, send(init));

    mHost.destroy();
    // Destroying the server also removes the store singleton; store() must not be called again
    // until the next create.
    EXPECT_EQ(nullptr, Singleton<ArgumentsStorage>::mInst);
    EXPECT_EQ(4u, cam_capability[0]);

    mLog.clear();
    mHost.create();
    // The constructor sets the bit with OR, so running it a second time leaves 4 and doesn't add
    // up to 8.
    EXPECT_EQ(4u, cam_capability[0]);
    EXPECT_EQ(1, mLog.count("remosaic capability0 : 4"));
    EXPECT_TRUE(allZero(store()));
    EXPECT_EQ(0, server().mCameraIndex);
    EXPECT_EQ(nullptr, server().mLibCaller.mLibHandle);
}

TEST_F(ServerTest, ConstructorOrsTheRecordBitIntoOtherBits) {
    mHost.destroy();
    // The word is set while no server exists, because the constructor is what adds its bit: 0x100
    // | 4 = 0x104, which the log shows in decimal as 260.
    cam_capability[0] = 0x100;
    mLog.clear();
    mHost.create();
    EXPECT_EQ(0x104u, cam_capability[0]);
    EXPECT_TRUE(mLog.has(kServer, "RemosaicServer", "remosaic capability0 : 260"));
}

TEST_F(ServerTest, PortBlockHoldsTheFourTablesThenZeros) {
    RequestInitParam init = initRequest();
    ASSERT_EQ(1, send(init));
    const ArgumentsStorage& s = store();
    const uint8_t* block = s.port_params;
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(server().mGainmap.mPortParams, block);
    // Known entries show that the tables were filled; otherwise two all-zero areas would also
    // compare as equal.
    EXPECT_EQ(48, s.port0[129]);
    EXPECT_EQ(508, s.port1[12]);

    const Array<int, 256>* tables[] = {&s.port0, &s.port1, &s.port2, &s.port3};
    for (int t = 0; t < 4; t++) {
        // Each table is 256 ints of 4 bytes, 1024 bytes in all, so port0 to port3 start at 0,
        // 1024, 2048 and 3072 and end at 4096.
        EXPECT_EQ(0, memcmp(block + t * 1024, tables[t]->data(), 1024)) << "port" << t;
    }
    // ASSERT stops at the first wrong byte, where EXPECT could report up to 2048 failures.
    for (int i = 4096; i < 6144; i++) ASSERT_EQ(0, block[i]) << "offset " << i;
    for (int i = 3072; i < 4096; i++) ASSERT_EQ(0, block[i]) << "port3 offset " << i;
}

TEST_F(ServerTest, PortBlockThatCannotBeHadFailsWithoutStatusPrint) {
    setProperty("vendor.remosaic.debug.info", "1");
    mLog.clear();
    // The store was already allocated with the server, so the first nothrow allocation that fails
    // during this init is the port block.
    failNthNothrowNew(1);
    RequestInitParam init = initRequest();
    EXPECT_EQ(-1, send(init));
    failNthNothrowNew(0);

    EXPECT_TRUE(mLog.has(kServer, "doInit", "failed to port init!"));
    // The debug property is on, so the missing report shows that this failure returns before the
    // print, unlike a failure to open the library.
    EXPECT_EQ(0, mLog.count("<caller : doInit>\n"));
    EXPECT_FALSE(store().status[INIT_DONE]);
    EXPECT_EQ(nullptr, store().port_params);
    // The library is opened before the port block is allocated and stays open after the failure.
    EXPECT_NE(nullptr, server().mLibCaller.mLibHandle);

    // The next init finds the library open and completes.
    EXPECT_EQ(1, send(init));
    // The second open attempt leaves this text as the error although init succeeds, so a non-null
    // error() alone does not mean that init failed.
    EXPECT_STREQ("mLibHandle already was initialized!", server().mLibCaller.error());
    EXPECT_TRUE(store().status[INIT_DONE]);
    EXPECT_NE(nullptr, store().port_params);
}

// The store can't be allocated: every request that needs it fails; a later one tries again.
TEST_F(ServerTest, MissingStoreFailsRequestsUntilItCanBeHad) {
    mHost.destroy();
    mLog.clear();
    // Must come after destroy, which removes the store made in SetUp, and before create, so that
    // the constructor itself meets the failure.
    failAllNothrowNew(true);
    mHost.create();
    EXPECT_EQ(nullptr, Singleton<ArgumentsStorage>::mInst);
    EXPECT_TRUE(mLog.has(kServer, "RemosaicServer", "do occur nullptr exception forcely"));
    EXPECT_EQ(4u, cam_capability[0]);

    RequestInitParam init = initRequest();
    RequestGainmapGenParam gen = mRegions.request();
    RequestProcessParamSetParam wb = paramSetRequest(1, 2, 3, 4);
    RequestProcessGainSetGain gains = gainSetRequest(5, 6, 7);
    // Small frames of 64 * 32 * 2 = 4096 bytes are enough, as the request is refused before any
    // processing. The vectors use ordinary new, which these failures don't touch.
    Frames frames(64, 32);
    RequestProcessParam frame = frames.request();
    struct Case {
        // The records have different types, so they are held by their common header; all of them
        // must stay alive while the loop sends them.
        const RequestParamHeader* request;
        const char* handler;
    };
    const Case cases[] = {{&init, "doInit"},
                          {&gen, "doGainmapGen"},
                          {&wb, "doProcessParamSet"},
                          {&gains, "doProcessGainSet"},
                          {&frame, "doProcess"}};
    for (const Case& c : cases) {
        mLog.clear();
        EXPECT_EQ(-1, send(*c.request)) << c.handler;
        EXPECT_TRUE(mLog.has(kServer, c.handler, "do occur nullptr exception forcely"))
            << c.handler;
    }
    // Init gives up before it opens the library when there is no store.
    EXPECT_EQ(nullptr, server().mLibCaller.mLibHandle);
    EXPECT_EQ(0, fake_call_count());

    failAllNothrowNew(false);
    // The gain request needs no init, so it shows that the handler creates the store by itself as
    // soon as memory can be had.
    EXPECT_EQ(1, send(gains));
    ASSERT_NE(nullptr, Singleton<ArgumentsStorage>::mInst);
    EXPECT_EQ(5, store().ae_gain[0]);
    EXPECT_TRUE(store().status[PROCESS_GAIN_SET_DONE]);
    // The store now exists and holds gains, but INIT_DONE is still unset, so init runs in full.
    EXPECT_EQ(1, send(init));
    EXPECT_TRUE(store().status[INIT_DONE]);
}

TEST_F(ServerTest, DeinitWithoutStoreStillAnswersSuccess) {
    mHost.destroy();
    failAllNothrowNew(true);
    mHost.create();
    mLog.clear();
    // Unlike the five requests that need the store, de-init has nothing left to clear without one
    // and reports success.
    EXPECT_EQ(1, sendNum(REQUEST_DEINIT));
    // Allocation is allowed again before the test ends, so the failure mode doesn't carry over
    // into later tests in the same process.
    failAllNothrowNew(false);
    EXPECT_EQ(nullptr, Singleton<ArgumentsStorage>::mInst);
}

}  // namespace
