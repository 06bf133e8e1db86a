// Exported interface end to end with the stand-in algorithm library: call sequences, retries,
// argument checks, client state, timing lines.
#include <android/log.h>
#include <gtest/gtest.h>
#include <sys/system_properties.h>

#include <climits>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "platform/remosaiclib/raw10.h"
#include "remosaic.h"
#include "support/failing_new.h"
#include "wrapper/remosaic_itf.h"

using remosaic::ArgumentsStorage;
namespace raw10 = remosaic::raw10;
using namespace remosaic_test;

namespace {

using Names = std::vector<std::string>;
using Numbers = std::vector<unsigned>;

// 4080 x 3072 goes through the crop rule's fixed window; small enough to run everywhere.
constexpr uint32_t kWidth = 4080;
constexpr uint32_t kHeight = 3072;

// The row (or column) of the quad-pixel frame whose pixel lands at row (or column) i of the
// Bayer frame: within every 4x4 tile rows 1 and 2 trade places, and so do columns 1 and 2.
uint32_t quadSource(uint32_t i) {
    // In binary 1 is 01 and 2 is 10, so XOR with 3 swaps them: 5 becomes 6 and 6 becomes 5, while
    // 0, 3, 4 and 7 stay. Applying it twice gives i back, so it serves for either direction.
    return (i & 3) == 1 || (i & 3) == 2 ? i ^ 3 : i;
}

// A quad-pixel source frame with pseudo-random pixels, a filled destination and the Bayer frame
// the pixel swap must make of the source, computed pixel by pixel.
struct FramePair {
    // Members are initialised in the order of their declaration, and dst and expected take their
    // size from src, so src has to stay first. The 0xee fill keeps an untouched destination from
    // passing as converted.
    explicit FramePair(uint32_t width = kWidth, uint32_t height = kHeight)
        : src(raw10::frameBytes(width, height)), dst(src.size(), 0xee), expected(src.size()) {
        size_t row = raw10::rowBytes(width);
        // A fixed seed: every frame of one size has the same pixels, so failures repeat.
        uint32_t state = 12345;
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                state = state * 1103515245u + 12345u;
                // Takes ten bits from the upper half of the state, since the low bits of such a
                // generator repeat after short periods.
                raw10::setPixel(&src[y * row], x, (state >> 16) & 0x3ff);
            }
        }
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                // Row and column are mapped separately: the pixel at x 1, y 0 comes from x 2, y 0,
                // and the one at x 1, y 1 from x 2, y 2.
                uint16_t value = raw10::pixel(&src[quadSource(y) * row], quadSource(x));
                raw10::setPixel(&expected[y * row], x, value);
            }
        }
    }

    int process() { return remosaic_process(src.data(), src.size(), dst.data(), dst.size()); }
    // Compares the two buffers byte for byte, so a single wrong pixel is enough to fail.
    bool converted() const { return dst == expected; }

    std::vector<uint8_t> src, dst, expected;
};

const int16_t kWbGains[4] = {1100, 1024, 1030, 1500};  // R, Gr, Gb, B
// Total, analog and digital gain, as the log line names them; 256 is 128 times 2.
const int16_t kAeGains[3] = {256, 128, 2};

// Init, gain maps, gains: the state a camera has before its first frame.
class ReadyClientTest : public ClientTest {
  protected:
    void SetUp() override {
        // Has to come first: it sets the properties the library reads and empties the log.
        ClientTest::SetUp();
        ASSERT_EQ(0, remosaic_init(kWidth, kHeight, 1, 64));
        ASSERT_EQ(0, remosaic_gainmap_gen(mEeprom.data(), mEeprom.size()));
        ASSERT_EQ(0, remosaic_process_param_set(kWbGains));
        ASSERT_EQ(0, remosaic_process_gain_set(kAeGains));
        // A warning during preparation would make the later counts of problem lines meaningless.
        ASSERT_EQ(0, problemLines(mLog));
        // From here on the log holds just what the test itself causes, so request lists in the
        // tests start with their own first request.
        mLog.clear();
    }

    // Kept by the fixture so that a test can pass the same calibration again.
    std::vector<uint8_t> mEeprom = eepromBuffer();
};

TEST_F(ClientTest, FullSequenceConvertsTheFrame) {
    std::vector<uint8_t> eeprom = eepromBuffer();
    FramePair frame;

    EXPECT_EQ(0, remosaic_init(kWidth, kHeight, 1, 64));
    EXPECT_EQ(0, remosaic_gainmap_gen(eeprom.data(), eeprom.size()));
    EXPECT_EQ(0, remosaic_process_param_set(kWbGains));
    EXPECT_EQ(0, remosaic_process_gain_set(kAeGains));
    EXPECT_EQ(0, frame.process());
    EXPECT_TRUE(frame.converted());

    // What the server holds for the frame: the EEPROM split over the client's copy, the gains
    // in the record's order, both buffers.
    ArgumentsStorage* store = storeOrNull();
    ASSERT_NE(nullptr, store);
    // The first region starts the copy, so its address is the base of the other three.
    uint64_t copy = store->eep.addr;
    // The regions follow each other without gaps: 2612 + 768 = 3380, + 4000 = 7380, + 626 = 8006,
    // the full calibration size.
    struct Region {
        const remosaic::BufferInfo& record;
        uint64_t offset, size;
    } regions[] = {{store->eep, 0, 2612},
                   {store->sensor_eep, 2612, 768},
                   {store->pd_eep, 3380, 4000},
                   {store->ggc_eep, 7380, 626}};
    for (const Region& region : regions) {
        // -1 stands for memory passed by address, without a file descriptor.
        EXPECT_EQ(-1, region.record.fd);
        EXPECT_EQ(copy + region.offset, region.record.addr);
        EXPECT_EQ(region.size, region.record.numBytes);
    }
    // The records must not point at the caller's buffer, which the caller may free after the call;
    // the saved copy also feeds later retries.
    EXPECT_NE(reinterpret_cast<uint64_t>(eeprom.data()), copy);
    EXPECT_EQ(0, memcmp(eeprom.data(), reinterpret_cast<const void*>(copy), eeprom.size()));
    // The caller gives R, Gr, Gb, B as 1100, 1024, 1030, 1500; the store holds Gr, R, B, Gb, hence
    // 1024, 1100, 1500, 1030. Four different values make a wrong swap visible.
    EXPECT_EQ(1024, store->wb_gain[0]);  // Gr
    EXPECT_EQ(1100, store->wb_gain[1]);  // R
    EXPECT_EQ(1500, store->wb_gain[2]);  // B
    EXPECT_EQ(1030, store->wb_gain[3]);  // Gb
    EXPECT_EQ(256, store->ae_gain[0]);
    EXPECT_EQ(128, store->ae_gain[1]);
    EXPECT_EQ(2, store->ae_gain[2]);
    EXPECT_EQ(reinterpret_cast<uint64_t>(frame.src.data()), store->src.addr);
    EXPECT_EQ(frame.src.size(), store->src.numBytes);
    EXPECT_EQ(-1, store->src.fd);
    EXPECT_EQ(reinterpret_cast<uint64_t>(frame.dst.data()), store->dst.addr);
    EXPECT_EQ(frame.dst.size(), store->dst.numBytes);
    EXPECT_EQ(-1, store->dst.fd);
    EXPECT_EQ(kWidth, store->curr_width);
    // Order 1 of the interface is 3 on the server; BayerOrderIsTranslatedForTheServer goes through
    // all four.
    EXPECT_EQ(3, store->bayer_order);
    EXPECT_EQ(64, store->pedestal);

    // Takes the store away with the server, so all checks through store stand above this line.
    // Further down copy serves only as a number to be printed.
    remosaic_deinit();
    EXPECT_TRUE(singletonsReleased());
    EXPECT_EQ(nullptr, storeOrNull());

    std::string src = pointerText(frame.src.data());
    std::string dst = pointerText(frame.dst.data());
    Names expected = {
        kVersionLine,
        "img(4080x3072), out(4080x3072), bayer_order : 1, pedestal : 64",
        "eep buffer addr : " + pointerText(reinterpret_cast<void*>(copy)) + ", size : 8006",
        "WB gain GRBG : 1024, 1100, 1500, 1030",
        "total, analog, digital gain : 256, 128, 2",
        "src : " + src + ", size : " + std::to_string(frame.src.size()),
        "dst : " + dst + ", size : " + std::to_string(frame.dst.size())};
    EXPECT_EQ(expected, clientMessages(mLog));
    // The extra parentheses are needed because the preprocessor would take the commas inside the
    // braces as separators of macro arguments.
    EXPECT_EQ((Names{"remosaic_init", "remosaic_gainmap_gen", "remosaic_process_param_set",
                     "remosaic_process_gain_set", "remosaic_process", "remosaic_deinit"}),
              timedCalls(mLog));
    // One request for each call, in call order: init, gain maps, white balance, exposure gains,
    // frame, de-init. Number 3 does not occur.
    EXPECT_EQ((Numbers{1, 2, 4, 5, 6, 7}), requestsSeen(mLog));
    EXPECT_EQ(Names(6, "RET_OK"), requestResults(mLog));
    EXPECT_EQ(0, problemLines(mLog));
    EXPECT_TRUE(mLog.has(kClient, "printVersion", kVersionLine));
}

TEST_F(ReadyClientTest, EveryFrameIsConverted) {
    for (int i = 0; i < 2; i++) {
        // Built anew in each round, so the destination is 0xee again and the second round cannot
        // pass on the output of the first.
        FramePair frame;
        ASSERT_EQ(0, remosaic_process_param_set(kWbGains));
        ASSERT_EQ(0, remosaic_process_gain_set(kAeGains));
        EXPECT_EQ(0, frame.process());
        EXPECT_TRUE(frame.converted()) << "frame " << i;
    }
    // Neither init (1) nor gain-map generation (2) is repeated between frames.
    EXPECT_EQ((Numbers{4, 5, 6, 4, 5, 6}), requestsSeen(mLog));
    EXPECT_EQ(0, problemLines(mLog));
}

TEST_F(ClientTest, BayerOrderIsTranslatedForTheServer) {
    // The same as order XOR 2: 0 and 2 trade places, and so do 1 and 3.
    const unsigned kMap[4] = {2, 3, 0, 1};
    for (unsigned order = 0; order < 4; order++) {
        ASSERT_EQ(0, remosaic_init(kWidth, kHeight, order, 0));
        // Fetched again in each round, since every de-init removes the store.
        ASSERT_NE(nullptr, storeOrNull());
        EXPECT_EQ(static_cast<int>(kMap[order]), storeOrNull()->bayer_order) << order;
        EXPECT_TRUE(storeOrNull()->status[remosaic::INIT_DONE]) << order;
        // Without it the next init would meet a server that is already initialised, which logs a
        // duplicate call instead of starting afresh.
        remosaic_deinit();
    }
}

// The server forgets init and the gain maps while the client keeps its state. A request the
// server refuses is sent once more after init (and, past the gain maps, gain-map generation)
// from the saved copies; one it takes is not.
struct RetryCase {
    const char* name;  // the exported function, as its timing line names it
    bool withFrame;    // a frame pair is made for the call (it takes a while under valgrind)
    // frame is null for cases without withFrame, so only the frame case may use it.
    int (*call)(FramePair* frame, const std::vector<uint8_t>& eeprom);
    Numbers requests;
    // One result for each entry of requests, in the same order.
    Names results;
    // Asks the server's store, because the return value is not enough: the white balance setter
    // answers 0 even when the request was refused.
    bool (*done)(const ArgumentsStorage& store, const FramePair* frame);  // the call took effect
};

void PrintTo(const RetryCase& c, std::ostream* out) {
    *out << c.name;
}

// The refused request, the repeated init, the repeated generation, and the request again. It has
// to be defined above the table, which copies it while being initialised.
const Names kRetriedOnce = {"RET_NG", "RET_OK", "RET_OK", "RET_OK"};

const RetryCase kRetryCases[] = {
    {"remosaic_gainmap_gen",
     false,
     [](FramePair*, const std::vector<uint8_t>& eeprom) {
         // Needs init alone before the second try, so three requests go out: 2 refused, 1, then 2
         // accepted.
         return remosaic_gainmap_gen(eeprom.data(), eeprom.size());
     },
     {2, 1, 2},
     {"RET_NG", "RET_OK", "RET_OK"},
     [](const ArgumentsStorage& s, const FramePair*) {
         return s.status[remosaic::GAINMAP_GEN_DONE];
     }},
    {"remosaic_process_param_set",
     false,
     [](FramePair*, const std::vector<uint8_t>&) { return remosaic_process_param_set(kWbGains); },
     {4, 1, 2, 4},
     kRetriedOnce,
     [](const ArgumentsStorage& s, const FramePair*) {
         // Slot 1 holds R, the first of the caller's gains.
         return s.status[remosaic::PROCESS_PARAM_SET_DONE] && s.wb_gain[1] == 1100;
     }},
    // The server takes gains without init.
    {"remosaic_process_gain_set",
     false,
     [](FramePair*, const std::vector<uint8_t>&) { return remosaic_process_gain_set(kAeGains); },
     {5},
     {"RET_OK"},
     [](const ArgumentsStorage& s, const FramePair*) {
         return s.status[remosaic::PROCESS_GAIN_SET_DONE] && s.ae_gain[0] == 256;
     }},
    {"remosaic_process",
     true,
     [](FramePair* frame, const std::vector<uint8_t>&) { return frame->process(); },
     {6, 1, 2, 6},
     kRetriedOnce,
     [](const ArgumentsStorage& s, const FramePair* frame) {
         return s.status[remosaic::GAINMAP_GEN_DONE] && frame->converted();
     }},
};

class RetryTest : public ReadyClientTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTest, RefusedRequestIsSentAgainAfterReinit) {
    const RetryCase& c = GetParam();
    // Goes past the client, which keeps its init values and its EEPROM copy; the retry lives on
    // these. The service answers 1 for success, not 0.
    ASSERT_EQ(1, sendDeinitToService());
    mLog.clear();
    std::unique_ptr<FramePair> frame(c.withFrame ? new FramePair : nullptr);

    EXPECT_EQ(0, c.call(frame.get(), mEeprom));

    EXPECT_EQ(c.requests, requestsSeen(mLog));
    EXPECT_EQ(c.results, requestResults(mLog));
    // A single timing line although up to four requests ran: the retry happens inside the one
    // timed call.
    EXPECT_EQ(Names{c.name}, timedCalls(mLog));
    // Fatal, since the next line dereferences the store.
    ASSERT_NE(nullptr, storeOrNull());
    EXPECT_TRUE(c.done(*storeOrNull(), frame.get()));
}

INSTANTIATE_TEST_SUITE_P(Calls, RetryTest, ::testing::ValuesIn(kRetryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadyClientTest, FrameWhoseRegenerationFailsOnce) {
    ASSERT_EQ(1, sendDeinitToService());
    mLog.clear();
    FramePair frame;

    // The re-run's init allocates the port block, its gain-map request the crosstalk map first.
    failNthNothrowNew(2);
    EXPECT_EQ(0, frame.process());
    // Set back at once, so that no later allocation is affected.
    failNthNothrowNew(0);

    EXPECT_EQ(1, mLog.count("failed to alloc gainamp heap!"));
    // Retries nest: frame 6 is refused, init 1 passes, generation 2 fails for want of memory, and
    // that failure brings its own init 1 and a second 2. Only then is frame 6 sent again.
    EXPECT_EQ((Numbers{6, 1, 2, 1, 2, 6}), requestsSeen(mLog));
    EXPECT_EQ((Names{"RET_NG", "RET_OK", "RET_NG", "RET_OK", "RET_OK", "RET_OK"}),
              requestResults(mLog));
    EXPECT_TRUE(frame.converted());
}

TEST_F(ReadyClientTest, FrameFailingTwiceReturnsFailure) {
    // A bypass value out of range makes every frame fail; init and generation stand.
    __system_property_set("vendor.remosaic.debug.bypass", "512");
    FramePair frame;

    // The frame call passes the second failure on to the caller.
    EXPECT_EQ(-1, frame.process());

    // There is one repetition and no more, even if the second try fails as well.
    EXPECT_EQ((Numbers{6, 1, 2, 6}), requestsSeen(mLog));
    EXPECT_EQ((Names{"RET_NG", "RET_OK", "RET_OK", "RET_NG"}), requestResults(mLog));
    // The server still has its state here, so the repeated init and generation answer RET_OK
    // without doing the work again.
    EXPECT_TRUE(mLog.has("RemosaicServer", "doInit", "duplicated calling"));
    EXPECT_TRUE(mLog.has("RemosaicServer", "doGainmapGen", "already init"));
    EXPECT_EQ(Names{"remosaic_process"}, timedCalls(mLog));
    EXPECT_FALSE(frame.converted());
}

// Before any init nothing can be re-run: the request is sent twice, and the call still says 0.
TEST_F(ClientTest, GainSetterReportsNothingOfTheRequest) {
    EXPECT_EQ(0, remosaic_process_param_set(kWbGains));

    // Neither 1 nor 2 appears: the client's own argument checks stop the re-run, so just the
    // refused request goes out twice.
    EXPECT_EQ((Numbers{4, 4}), requestsSeen(mLog));
    EXPECT_EQ((Names{"RET_NG", "RET_NG"}), requestResults(mLog));
    // Both values are 0 because no init has stored a size yet.
    EXPECT_TRUE(mLog.has(kClient, "remosaic_init_impl", "img_w = 0, img_h = 0"));
    EXPECT_TRUE(mLog.has(kClient, "remosaic_gainmap_gen_impl",
                         "Invalid argument! eep_buf_addr is nullptr!!\n"));
}

TEST_F(ReadyClientTest, FrameAfterDeinitFails) {
    // Unlike sendDeinitToService, this passes through the client and drops its saved size and
    // EEPROM copy as well. That is why the retry that works in RetryTest fails here.
    remosaic_deinit();
    EXPECT_TRUE(singletonsReleased());
    mLog.clear();
    // Made after the log was cleared; it calls nothing in the client until process().
    FramePair frame;

    EXPECT_EQ(-1, frame.process());

    // A fresh server refuses the frame; the re-run has neither a size nor an EEPROM copy.
    EXPECT_EQ((Numbers{6, 6}), requestsSeen(mLog));
    EXPECT_TRUE(mLog.has("RemosaicServer", "doProcess",
                         "remosaic process is not ready to run(init is not called)"));
    EXPECT_TRUE(mLog.has(kClient, "remosaic_init_impl", "img_w = 0, img_h = 0"));
    EXPECT_TRUE(mLog.has(kClient, "remosaic_gainmap_gen_impl",
                         "Invalid argument! eep_buf_addr is nullptr!!\n"));
    EXPECT_EQ(Names{"remosaic_process"}, timedCalls(mLog));
}

TEST_F(ReadyClientTest, SecondDeinitRunsOnAFreshServer) {
    remosaic_deinit();
    mLog.clear();

    remosaic_deinit();

    // The server made for the second call is removed again by that same call.
    EXPECT_TRUE(singletonsReleased());
    EXPECT_EQ(nullptr, storeOrNull());
    EXPECT_EQ(Numbers{7}, requestsSeen(mLog));
    // Logged by the constructor, so it proves that a new server was made.
    EXPECT_TRUE(mLog.has("RemosaicServer", "RemosaicServer", "remosaic capability0 : 4"));
    EXPECT_EQ(0, mLog.count("service is already nullptr!"));
    EXPECT_EQ(Names{"remosaic_deinit"}, timedCalls(mLog));
    // The fresh server never opened the library, so it has nothing to shut down.
    EXPECT_EQ(1, problemLines(mLog));
    EXPECT_TRUE(
        mLog.has("RemosaicLib", "deinitCowork", "DeInitialize_run4pixel is nullptr function "));
}

struct InitCase {
    int width, height;
    // Unsigned like the interface, but logged as signed: UINT_MAX shows as -1.
    unsigned bayerOrder;
    int pedestal;
    // The whole expected message, including its line feed where it has one.
    const char* error;
};

class InitArgumentTest : public ClientTest, public ::testing::WithParamInterface<InitCase> {};

// A refused value is logged, timed and kept: the gain-map retry meets it again.
TEST_P(InitArgumentTest, RefusedValueStaysStored) {
    const InitCase& c = GetParam();
    std::vector<uint8_t> eeprom = eepromBuffer();

    EXPECT_EQ(-1, remosaic_init(c.width, c.height, c.bayerOrder, c.pedestal));

    char info[128];
    // The line gives the values as passed, before they are checked, so it appears for refused ones
    // too. Input and output size are the same, since init takes only one size.
    snprintf(info, sizeof(info), "img(%dx%d), out(%dx%d), bayer_order : %d, pedestal : %d", c.width,
             c.height, c.width, c.height, static_cast<int>(c.bayerOrder), c.pedestal);
    EXPECT_EQ((Names{kVersionLine, info, c.error}), clientMessages(mLog));
    EXPECT_TRUE(mLog.has(kClient, "remosaic_init_impl", c.error));
    EXPECT_EQ(Names{"remosaic_init"}, timedCalls(mLog));
    // The check happens in the client; the server never hears of the call.
    EXPECT_EQ(Numbers{}, requestsSeen(mLog));
    mLog.clear();

    EXPECT_EQ(-1, remosaic_gainmap_gen(eeprom.data(), eeprom.size()));
    // The server refuses generation without init, the re-run of init stops at the stored bad
    // value, and generation is sent a second time and refused again.
    EXPECT_EQ((Numbers{2, 2}), requestsSeen(mLog));
    // The log was cleared after the first init, so this one message comes from the re-run.
    EXPECT_EQ(1, mLog.count(c.error));
}

// Includes the first values outside each range: order 4 when 0 to 3 are valid, and -1 for the
// pedestal, where 0 is accepted. The cases have no name function and are numbered.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitArgumentTest,
    ::testing::Values(InitCase{0, 3072, 0, 64, "img_w = 0, img_h = 3072"},
                      InitCase{4080, 0, 0, 64, "img_w = 4080, img_h = 0"},
                      InitCase{-4080, 3072, 0, 64, "img_w = -4080, img_h = 3072"},
                      InitCase{4080, 3072, 4, 64, "Invalid argument! bayer order : 4\n"},
                      InitCase{4080, 3072, UINT_MAX, 64, "Invalid argument! bayer order : -1\n"},
                      InitCase{4080, 3072, 0, -1, "pedestal = -1"}));

TEST_F(ReadyClientTest, NegativeWhiteBalanceGainIsRefusedSilently) {
    // The negative value moves through all four places, so a check that leaves one out is caught.
    const int16_t kBad[][4] = {
        {-1, 200, 300, 400}, {100, -1, 300, 400}, {100, 200, -1, 300}, {100, 200, 300, SHRT_MIN}};
    for (const auto& gains : kBad) {
        EXPECT_EQ(-1, remosaic_process_param_set(gains));
    }
    // Not even a timing line: the check comes before the timer and before the line with the gains.
    EXPECT_TRUE(mLog.lines().empty());
    EXPECT_EQ(1100, storeOrNull()->wb_gain[1]);  // still the gains of the setup

    // Zero is the lowest gain accepted, and it overwrites the values of the setup.
    const int16_t kZero[4] = {0, 0, 0, 0};
    EXPECT_EQ(0, remosaic_process_param_set(kZero));
    EXPECT_EQ((Names{"WB gain GRBG : 0, 0, 0, 0"}), clientMessages(mLog));
    EXPECT_EQ(Names{"remosaic_process_param_set"}, timedCalls(mLog));
    for (int i = 0; i < 4; i++) EXPECT_EQ(0, storeOrNull()->wb_gain[i]) << i;
}

TEST_F(ReadyClientTest, NegativeExposureGainsAreStored) {
    const int16_t kGains[3] = {-1, -2, SHRT_MIN};
    // The sign is not checked here, in contrast to the white balance gains.
    EXPECT_EQ(0, remosaic_process_gain_set(kGains));

    EXPECT_EQ((Names{"total, analog, digital gain : -1, -2, -32768"}), clientMessages(mLog));
    EXPECT_EQ(Names{"remosaic_process_gain_set"}, timedCalls(mLog));
    EXPECT_EQ(-1, storeOrNull()->ae_gain[0]);
    EXPECT_EQ(-2, storeOrNull()->ae_gain[1]);
    // The lowest 16-bit value must arrive with its sign, not as 32768.
    EXPECT_EQ(SHRT_MIN, storeOrNull()->ae_gain[2]);
}

struct NullCase {
    // Serves twice: as the function name expected in the log line and as the name of the test.
    const char* name;
    int (*call)();
    const char* error;
};

class NullPointerTest : public ReadyClientTest, public ::testing::WithParamInterface<NullCase> {};

TEST_P(NullPointerTest, IsRefusedBeforeTheTimer) {
    EXPECT_EQ(-1, GetParam().call());

    // Exactly one line, the error. A timing line would make it two and mean that the timer had
    // already started.
    ASSERT_EQ(1u, mLog.lines().size());
    const LogLine& line = mLog.lines()[0];
    EXPECT_EQ(kClient, line.module);
    // The exported function itself reports the error, not its _impl step as in the size checks.
    EXPECT_EQ(GetParam().name, line.function);
    EXPECT_EQ(ANDROID_LOG_ERROR, line.priority);
    EXPECT_EQ(GetParam().error, line.message);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, NullPointerTest,
    ::testing::Values(
        NullCase{"remosaic_gainmap_gen", [] { return remosaic_gainmap_gen(nullptr, kEepromBytes); },
                 "Invalid argument! eep_buf_addr is nullptr!!\n"},
        NullCase{"remosaic_process_param_set", [] { return remosaic_process_param_set(nullptr); },
                 "Invalid argument! parameter addr is nullptr!!\n"},
        NullCase{"remosaic_process_gain_set", [] { return remosaic_process_gain_set(nullptr); },
                 "Invalid argument! AD gain addr is nullptr!!\n"}),
    [](const ::testing::TestParamInfo<NullCase>& info) { return std::string(info.param.name); });

// The frame's buffer checks belong to its request step: they run under the timer.
TEST_F(ReadyClientTest, FrameBuffersAreCheckedUnderTheTimer) {
    // Eight bytes are enough, because all the calls are refused before a pixel is read.
    uint8_t a[8] = {}, b[8] = {};
    struct Case {
        uint8_t* src;
        uint64_t srcSize;
        uint8_t* dst;
        uint64_t dstSize;
        // A std::string, since the text contains addresses known only at run time.
        std::string error;
    } cases[] = {
        {nullptr, 8, b, 8,
         "Invalid buffer addr, src = " + pointerText(nullptr) + ", dst = " + pointerText(b)},
        {a, 8, nullptr, 8,
         "Invalid buffer addr, src = " + pointerText(a) + ", dst = " + pointerText(nullptr)},
        {nullptr, 0, b, 8,
         "Invalid buffer addr, src = " + pointerText(nullptr) + ", dst = " + pointerText(b)},
        {a, 0, b, 8, "Invalid buffer size, src = 0, dst = 8"},
        {a, 8, b, 0, "Invalid buffer size, src = 8, dst = 0"},
        {a, 0x100000008ull, b, 0, "Invalid buffer size, src = 8, dst = 0"},
    };
    for (const Case& c : cases) {
        mLog.clear();
        // Addresses are checked before sizes: a null source of size 0 gives the address error. The
        // checks run in the client, so no request follows.
        EXPECT_EQ(-1, remosaic_process(c.src, c.srcSize, c.dst, c.dstSize));
        // The lines show the lower 32 bits of a size, so 0x100000008 appears as 8. The expected
        // text is masked in the same way.
        Names expected = {
            "src : " + pointerText(c.src) + ", size : " + std::to_string(c.srcSize & 0xffffffffu),
            "dst : " + pointerText(c.dst) + ", size : " + std::to_string(c.dstSize & 0xffffffffu),
            c.error};
        EXPECT_EQ(expected, clientMessages(mLog));
        EXPECT_TRUE(mLog.has(kClient, "remosaic_process_impl", c.error));
        // A refused frame is still timed, unlike the null arguments of the other calls.
        EXPECT_EQ(Names{"remosaic_process"}, timedCalls(mLog));
        EXPECT_EQ(Numbers{}, requestsSeen(mLog));
    }
}

TEST_F(ClientTest, EepromSizeOtherThanTheCalibrationSizeIsRefused) {
    // Without it the size of 8006 would not be demanded:
    // UnsupportedCameraSendsTheWholeCopyAsOneRegion shows other sizes being accepted.
    ASSERT_EQ(0, remosaic_init(kWidth, kHeight, 0, 64));
    struct Case {
        uint64_t size;
        const char* error;
    } cases[] = {
        {0, "Invalid argument! eep_buf_size is 0!!\n"},
        {8005, "Invalid argument! eep_buf_size is 8005, expected size is 8006!!\n"},
        {8007, "Invalid argument! eep_buf_size is 8007, expected size is 8006!!\n"},
        {100, "Invalid argument! eep_buf_size is 100, expected size is 8006!!\n"},
    };
    for (const Case& c : cases) {
        // One byte more than announced, so that data() is not null for size 0; an empty vector
        // could run into the null check instead of the size check.
        std::vector<uint8_t> eeprom = eepromBuffer(c.size + 1);
        mLog.clear();
        EXPECT_EQ(-1, remosaic_gainmap_gen(eeprom.data(), c.size)) << c.size;
        EXPECT_TRUE(mLog.has(kClient, "remosaic_gainmap_gen_impl", c.error)) << c.size;
        EXPECT_EQ(Names{"remosaic_gainmap_gen"}, timedCalls(mLog));
        EXPECT_EQ(Numbers{}, requestsSeen(mLog));
    }
    // The refusals must leave the client usable: a buffer of the right size still goes through.
    std::vector<uint8_t> eeprom = eepromBuffer();
    EXPECT_EQ(0, remosaic_gainmap_gen(eeprom.data(), eeprom.size()));
}

// The copy made for one size never takes more bytes than it holds; the sanitizer leg sees any
// write past it.
TEST_F(ClientTest, LargerEepromBufferNeverWritesPastTheCopy) {
    ASSERT_EQ(0, remosaic_init(kWidth, kHeight, 0, 64));
    std::vector<uint8_t> first = eepromBuffer(kEepromBytes, 1);
    std::vector<uint8_t> large = eepromBuffer(9000, 2);
    // A third seed, so the bytes found in the copy can only come from the last call.
    std::vector<uint8_t> last = eepromBuffer(kEepromBytes, 3);

    EXPECT_EQ(0, remosaic_gainmap_gen(first.data(), first.size()));
    EXPECT_EQ(-1, remosaic_gainmap_gen(large.data(), large.size()));
    EXPECT_TRUE(mLog.has(kClient, "remosaic_gainmap_gen_impl",
                         "Invalid argument! eep_buf_size is 9000, expected size is 8006!!\n"));

    // A server that forgot the generation takes the copy again, so its records show it.
    ASSERT_EQ(1, sendDeinitToService());
    mLog.clear();
    EXPECT_EQ(0, remosaic_gainmap_gen(last.data(), last.size()));
    EXPECT_EQ((Numbers{2, 1, 2}), requestsSeen(mLog));
    // Taken after the call, since the re-run of init has reset the store.
    const remosaic::BufferInfo& eep = storeOrNull()->eep;
    EXPECT_EQ(2612u, eep.numBytes);
    // Reads all 8006 bytes although the record covers 2612: the other three regions follow in the
    // same copy.
    EXPECT_EQ(0, memcmp(last.data(), reinterpret_cast<const void*>(eep.addr), last.size()));
    EXPECT_EQ(
        "eep buffer addr : " + pointerText(reinterpret_cast<void*>(eep.addr)) + ", size : 8006",
        clientMessages(mLog).at(0));
}

TEST_F(ClientTest, SecondCalibrationBufferOverwritesTheSameCopy) {
    ASSERT_EQ(0, remosaic_init(kWidth, kHeight, 0, 64));
    std::vector<uint8_t> first = eepromBuffer(kEepromBytes, 1);
    std::vector<uint8_t> second = eepromBuffer(kEepromBytes, 2);

    EXPECT_EQ(0, remosaic_gainmap_gen(first.data(), first.size()));
    EXPECT_EQ(0, remosaic_gainmap_gen(second.data(), second.size()));

    Names lines = clientMessages(mLog);
    // The version and size lines of init come first, so indexes 2 and 3 are the two EEPROM lines.
    // Fatal because of that indexing.
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(lines[2], lines[3]);  // the same copy address both times
    uint64_t copy = storeOrNull()->eep.addr;
    // The server skipped the second generation, yet its record shows the new bytes, because it
    // points into the client's copy. The gain maps themselves are not made anew.
    EXPECT_EQ(0, memcmp(second.data(), reinterpret_cast<const void*>(copy), second.size()));
    EXPECT_TRUE(mLog.has("RemosaicServer", "doGainmapGen", "already init"));
}

// After a de-init the camera number is -1: the whole copy goes out as region 0.
TEST_F(ClientTest, UnsupportedCameraSendsTheWholeCopyAsOneRegion) {
    ASSERT_EQ(0, remosaic_init(kWidth, kHeight, 0, 64));
    remosaic_deinit();
    // Initialises the server alone. An init through the client would set a supported camera number
    // again.
    ASSERT_EQ(1, sendInitToService(kWidth, kHeight));
    mLog.clear();
    // 100 bytes would be refused with a supported camera; here no particular size is expected.
    std::vector<uint8_t> eeprom = eepromBuffer(100);

    // Still 0: the missing camera support is logged but does not fail the call.
    EXPECT_EQ(0, remosaic_gainmap_gen(eeprom.data(), eeprom.size()));

    ArgumentsStorage* store = storeOrNull();
    ASSERT_NE(nullptr, store);
    EXPECT_EQ(100u, store->eep.numBytes);
    EXPECT_EQ(0, memcmp(eeprom.data(), reinterpret_cast<const void*>(store->eep.addr), 100));
    // The records of the other regions must stay empty, not point into the copy.
    for (const remosaic::BufferInfo* empty :
         {&store->sensor_eep, &store->pd_eep, &store->ggc_eep}) {
        EXPECT_EQ(0u, empty->addr);
        EXPECT_EQ(0u, empty->numBytes);
    }
    EXPECT_EQ((Names{"eep buffer addr : " + pointerText(reinterpret_cast<void*>(store->eep.addr)) +
                         ", size : 100",
                     "This Camera is not supported"}),
              clientMessages(mLog));
    EXPECT_EQ(Numbers{2}, requestsSeen(mLog));
}

TEST_F(ReadyClientTest, DebugDoesNothing) {
    for (int value : {0, 1, -1, INT_MAX, INT_MIN}) remosaic_debug(value);
    EXPECT_TRUE(mLog.lines().empty());

    // A frame afterwards shows that none of the values changed the state left by the setup.
    FramePair frame;
    EXPECT_EQ(0, frame.process());
    EXPECT_TRUE(frame.converted());
}

TEST_F(ClientTest, DebugCreatesNothing) {
    remosaic_debug(1);
    EXPECT_TRUE(mLog.lines().empty());
    // The call must not bring up a server just to deliver a value.
    EXPECT_TRUE(singletonsReleased());
}

TEST_F(ClientTest, VersionLine) {
    printVersion();
    // Called directly it leaves one line and no timing line; in a normal run init prints it first.
    ASSERT_EQ(1u, mLog.lines().size());
    const LogLine& line = mLog.lines()[0];
    EXPECT_EQ(kClient, line.module);
    EXPECT_EQ("printVersion", line.function);
    EXPECT_EQ(ANDROID_LOG_INFO, line.priority);
    EXPECT_EQ(kVersionLine, line.message);
}

}  // namespace
