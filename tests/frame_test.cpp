// Frame requests: white-balance and exposure gains, fallbacks, bypass, address test, dumps, flags.
#include <android/log.h>
#include <gtest/gtest.h>
#include <sys/system_properties.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fakes/recording_lib.h"
#include "server_fixture.h"

using namespace remosaic;
using namespace remosaic_test;

namespace {

constexpr const char* kBypass = "vendor.remosaic.debug.bypass";
constexpr const char* kDump = "vendor.remosaic.debug.dump";
// The three fallback messages are compared as whole strings, so a changed word in the server's
// text fails these tests. A frame that meets several fallbacks is expected to log them in the
// order written here: bypass, white balance, exposure gain.
constexpr const char* kBypassLine = "gainmap is not called, gainmap bypass sequence start";
constexpr const char* kWbLine = "invalid flow... set wbgain 1024 forcely";
constexpr const char* kAeLine = "invalid flow... set total analog digital gain 1 forcely";

// Formats with the same %p conversion the expected line needs, so a null pointer comes out in
// whatever form the platform's C library gives it. Two 64-bit pointers take at most 18 characters
// each beside 24 of fixed text, 60 in all, well inside the 128 bytes.
std::string addressLine(const void* src, const void* dst) {
    char text[128];
    snprintf(text, sizeof(text), "src addr : %p, dst addr : %p", src, dst);
    return text;
}

class FrameTest : public ServerTest {
  protected:
    // An ASSERT inside a helper leaves just the helper: after a failed init the calling test runs
    // on with the failure recorded. The log is not cleared here, so tests that compare complete
    // lists of complaints clear it themselves.
    void init() {
        RequestInitParam request = initRequest();
        ASSERT_EQ(1, send(request));
    }

    // Clears the log after the set-up, so that what serverComplaints() returns later belongs to
    // the requests of the test itself.
    void initAndGenerateQuietly() {
        initAndGenerate();
        mLog.clear();
    }

    // Sends the same two buffers each time, so two calls in one test differ only through what the
    // server kept between them.
    int frame() {
        RequestProcessParam request = mFrames.request();
        return send(request);
    }

    // Needs gain maps first while the record bit is set, because the server refuses a parameter
    // set without them. The first four values land in wb_gain[0] to wb_gain[3] in the order gr, r,
    // b, gb. Both requests are sent even if the first fails, and the two results fold into the
    // server's own 1 or -1.
    int setGains(int32_t gr, int32_t r, int32_t b, int32_t gb, int32_t total, int32_t analog,
                 int32_t digital) {
        RequestProcessParamSetParam wb = paramSetRequest(gr, r, b, gb);
        RequestProcessGainSetGain ae = gainSetRequest(total, analog, digital);
        int first = send(wb);
        int second = send(ae);
        return first == 1 && second == 1 ? 1 : -1;
    }

    // Warnings and errors of the server, in order.
    std::vector<std::string> serverComplaints() const {
        std::vector<std::string> lines;
        for (const LogLine& line : mLog.lines()) {
            // 5 and 6 are ANDROID_LOG_WARN and ANDROID_LOG_ERROR. The module test keeps out lines
            // logged under other tags, such as those of the library wrapper or the dump helpers.
            if (line.module == kServer && (line.priority == 5 || line.priority == 6)) {
                lines.push_back(line.message);
            }
        }
        return lines;
    }

    const LibProcessParam& lastProcess() {
        const FakeCall* call = fake_last_call("Run_4pixelproc");
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. With no call recorded, the static record below gives the caller a valid
        // reference to read, and the test fails through this line instead of crashing. Callers
        // finish with one reference before they send the next frame.
        EXPECT_NE(nullptr, call);
        static LibProcessParam none;
        return call != nullptr ? call->processParam : none;
    }

    // Covers the three flags that belong to one frame. INIT_DONE and GAINMAP_GEN_DONE are left out
    // because they outlive it, as SucceedingFrameShowsProcessDoneThenClearsTheFlags checks.
    bool anyFlag() {
        const ArgumentsStorage& s = store();
        return s.status[PROCESS_PARAM_SET_DONE] || s.status[PROCESS_GAIN_SET_DONE] ||
               s.status[PROCESS_DONE];
    }

    // These buffers are far smaller than the 4000x3000 in the dump names. That works because the
    // names take their size from the init request, while the dumped bytes are exactly these
    // buffers.
    Frames mFrames{64, 32};
};

TEST_F(FrameTest, FrameBeforeInitIsRefused) {
    // Copies the whole store byte by byte, so the comparison at the end catches a write to any
    // field, including ones this test does not name.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(&store()),
                                reinterpret_cast<uint8_t*>(&store()) + sizeof(ArgumentsStorage));
    mLog.clear();
    EXPECT_EQ(-1, frame());
    std::vector<std::string> expected = {
        "remosaic process is not ready to run(init is not called)"};
    EXPECT_EQ(expected, serverComplaints());
    // The list above compares message texts; this line also ties the text to the function that
    // logged it.
    EXPECT_TRUE(mLog.has(kServer, "doProcess", expected[0]));
    std::vector<uint8_t> after(reinterpret_cast<uint8_t*>(&store()),
                               reinterpret_cast<uint8_t*>(&store()) + sizeof(ArgumentsStorage));
    EXPECT_EQ(before, after);
    EXPECT_EQ(0, fake_call_count());
}

TEST_F(FrameTest, FrameWithNothingBeforeItGetsEveryFallback) {
    init();
    mLog.clear();
    EXPECT_EQ(1, frame());

    std::vector<std::string> expected = {kBypassLine, kWbLine, kAeLine};
    EXPECT_EQ(expected, serverComplaints());
    EXPECT_TRUE(mLog.has(kServer, "doProcess", kBypassLine));
    EXPECT_TRUE(mLog.has(kServer, "doProcess", kWbLine));
    EXPECT_TRUE(mLog.has(kServer, "doProcess", kAeLine));

    ASSERT_EQ(1, fake_count_of("Run_4pixelproc"));
    const LibProcessParam& p = lastProcess();
    EXPECT_EQ(3u, p.Bymode);  // the configuration's 1 and the bypass bit
    for (int i = 0; i < 4; i++) EXPECT_EQ(1024, p.wb_gain[i]) << i;
    EXPECT_EQ(1, p.total_gain);
    EXPECT_EQ(1, p.analog_gain);
    EXPECT_EQ(1, p.digital_gain);
    EXPECT_EQ(reinterpret_cast<uint64_t>(mFrames.src.data()), p.src_addr);
    EXPECT_EQ(reinterpret_cast<uint64_t>(mFrames.dst.data()),
              fake_last_call("Run_4pixelproc")->processResult.dst_addr);
    EXPECT_EQ(0u, p.xtalk_gainmap_addr);

    const ArgumentsStorage& s = store();
    // The library was given 3, that is 1 with the bypass bit 2, yet the store is back at 1. The
    // bit lives for a single frame, so gain maps generated later are not bypassed by a leftover.
    EXPECT_EQ(1, s.user_mode);
    EXPECT_FALSE(s.status[GAINMAP_GEN_DONE]);
    // The fallback gains are written into the store itself, not just into the record handed to the
    // library.
    for (int i = 0; i < 4; i++) EXPECT_EQ(1024, s.wb_gain[i]) << i;
    for (int i = 0; i < 3; i++) EXPECT_EQ(1, s.ae_gain[i]) << i;
    EXPECT_EQ(-1, s.src.fd);
    EXPECT_EQ(reinterpret_cast<uint64_t>(mFrames.src.data()), s.src.addr);
    EXPECT_EQ(mFrames.src.size(), s.src.numBytes);
    EXPECT_EQ(reinterpret_cast<uint64_t>(mFrames.dst.data()), s.dst.addr);
    // The flags are down again, so fallback values left in the store do not count as gains set by
    // a request.
    EXPECT_FALSE(anyFlag());

    // Every frame without gain maps repeats the bypass.
    mLog.clear();
    EXPECT_EQ(1, frame());
    EXPECT_EQ(1, mLog.count(kBypassLine));
    EXPECT_EQ(3u, lastProcess().Bymode);
    EXPECT_EQ(1, store().user_mode);
}

TEST_F(FrameTest, GainsServeOneFrameOnly) {
    initAndGenerateQuietly();
    // Seven different values, so that two swapped indices or two swapped gains would show in the
    // checks below.
    ASSERT_EQ(1, setGains(100, 200, 300, 400, 8, 4, 2));

    EXPECT_EQ(1, frame());
    EXPECT_TRUE(serverComplaints().empty());
    const LibProcessParam& first = lastProcess();
    EXPECT_EQ(100, first.wb_gain[0]);
    EXPECT_EQ(200, first.wb_gain[1]);
    EXPECT_EQ(300, first.wb_gain[2]);
    EXPECT_EQ(400, first.wb_gain[3]);
    EXPECT_EQ(8, first.total_gain);
    EXPECT_EQ(4, first.analog_gain);
    EXPECT_EQ(2, first.digital_gain);
    EXPECT_EQ(1u, first.Bymode);
    // With gain maps the library gets the address of the stored crosstalk map. A bypassed frame
    // passes 0 there instead, as the test above checks.
    EXPECT_EQ(store().xtalk_gainmap.addr, first.xtalk_gainmap_addr);
    EXPECT_FALSE(anyFlag());

    mLog.clear();
    EXPECT_EQ(1, frame());
    // The bypass line is missing from the list because the gain maps from the set-up still stand.
    // What the first frame used up is the two gain flags, so 100, 200, 300, 400 give way to 1024
    // and 8, 4, 2 give way to 1.
    std::vector<std::string> expected = {kWbLine, kAeLine};
    EXPECT_EQ(expected, serverComplaints());
    const LibProcessParam& second = lastProcess();
    for (int i = 0; i < 4; i++) EXPECT_EQ(1024, second.wb_gain[i]) << i;
    EXPECT_EQ(1, second.total_gain);
    EXPECT_EQ(1, second.analog_gain);
    EXPECT_EQ(1, second.digital_gain);
    EXPECT_EQ(2, fake_count_of("Run_4pixelproc"));
}

// Since 0 stands for the real buffer, this table cannot express a null address;
// NullAddressIsRefusedWithTheNilLine covers that case.
struct AddressCase {
    uint64_t src;  // 0 takes the real buffer
    uint64_t dst;
    bool accepted;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of AddressCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const AddressCase& c, std::ostream* out) {
    *out << "src " << c.src << " dst " << c.dst;
}

class FrameAddressTest : public FrameTest, public ::testing::WithParamInterface<AddressCase> {};

// One low address is enough to refuse the frame, whichever side it is on. The accepted case passes
// 65537 for both, which backs no buffer, so it depends on nothing reading through the pointers;
// the test therefore must not turn on frame dumps.
TEST_P(FrameAddressTest, AddressesAtOrBelow64KiBAreRefused) {
    const AddressCase& c = GetParam();
    initAndGenerateQuietly();
    RequestProcessParam request = mFrames.request();
    if (c.src != 0) request.src_addr = reinterpret_cast<uint8_t*>(c.src);
    if (c.dst != 0) request.dst_addr = reinterpret_cast<uint8_t*>(c.dst);

    int result = send(request);

    std::string line = addressLine(request.src_addr, request.dst_addr);
    // The exception report is written although this test sets no dump property, unlike the
    // ordinary dumps.
    std::string exception = dumpFile("parameter_exception_4000x3000.txt");
    if (c.accepted) {
        EXPECT_EQ(1, result);
        EXPECT_EQ(0, mLog.count(line));
        EXPECT_TRUE(exception.empty());
        EXPECT_EQ(1, fake_count_of("Run_4pixelproc"));
        EXPECT_EQ(c.src != 0 ? c.src : reinterpret_cast<uint64_t>(mFrames.src.data()),
                  lastProcess().src_addr);
        return;
    }
    EXPECT_EQ(-1, result);
    EXPECT_TRUE(mLog.has(kServer, "doProcess", line));
    EXPECT_EQ("REQUEST num : 6 X, ret : RET_NG", mLog.messages(kServer).back());
    EXPECT_EQ(0, fake_count_of("Run_4pixelproc"));
    EXPECT_FALSE(store().status[PROCESS_DONE]);
    // The exception report shows the refused buffers.
    ASSERT_FALSE(exception.empty());
    std::vector<uint8_t> content = readFile(exception);
    // The report is compared with the store as it stands after the request. This holds only as
    // long as a refused frame changes nothing in the store once the report is written.
    EXPECT_EQ(verboseReport(store()), std::string(content.begin(), content.end()));
    EXPECT_EQ(reinterpret_cast<uint64_t>(request.src_addr), store().src.addr);
    EXPECT_EQ(reinterpret_cast<uint64_t>(request.dst_addr), store().dst.addr);
    EXPECT_EQ(1u, listDir(mDumpDir).size());
}

// 65536 is refused on either side and 65537 passes, which pins the limit to the exact byte. The
// cases 1 and 4096 lie well below it.
INSTANTIATE_TEST_SUITE_P(Addresses, FrameAddressTest,
                         ::testing::Values(AddressCase{65536, 0, false},
                                           AddressCase{0, 65536, false}, AddressCase{1, 0, false},
                                           AddressCase{0, 4096, false},
                                           AddressCase{65537, 65537, true}));

TEST_F(FrameTest, NullAddressIsRefusedWithTheNilLine) {
    initAndGenerateQuietly();
    RequestProcessParam request = mFrames.request();
    request.src_addr = nullptr;
    EXPECT_EQ(-1, send(request));
    EXPECT_EQ(1, mLog.count(addressLine(nullptr, mFrames.dst.data())));
    EXPECT_EQ(0, fake_count_of("Run_4pixelproc"));
}

// With 17 in the dump property the exception report cannot be written. The request still ends in
// the same -1 and still logs its address line, so the caller cannot tell the two refusals apart by
// the result.
TEST_F(FrameTest, RefusedAddressWhoseExceptionDumpFailsIsRefusedToo) {
    initAndGenerateQuietly();
    setProperty(kDump, "17");
    RequestProcessParam request = mFrames.request();
    request.dst_addr = reinterpret_cast<uint8_t*>(65536);
    EXPECT_EQ(-1, send(request));
    EXPECT_EQ(1, mLog.count(addressLine(mFrames.src.data(), request.dst_addr)));
    EXPECT_EQ(0, fake_count_of("Run_4pixelproc"));
    EXPECT_TRUE(listDir(mDumpDir).empty());
}

struct BypassCase {
    const char* value;
    bool gainmaps;
    int result;
    uint32_t bymode;   // what the library received; 0 for no call
    int32_t userMode;  // after the frame
};

void PrintTo(const BypassCase& c, std::ostream* out) {
    *out << '"' << c.value << (c.gainmaps ? "\" with gain maps" : "\" without gain maps");
}

class FrameBypassTest : public FrameTest, public ::testing::WithParamInterface<BypassCase> {};

TEST_P(FrameBypassTest, PropertyReachesUserMode) {
    const BypassCase& c = GetParam();
    // Dumps are on so that a refused frame would leave files behind if it got that far. Gain-map
    // generation may write its own files first, hence the listing taken before the frame.
    setProperty(kDump, "15");
    if (c.gainmaps) {
        initAndGenerate();
    } else {
        init();
    }
    std::vector<std::string> filesBefore = listDir(mDumpDir);
    // Set after init and generation, so that the frame is the first request to meet the value.
    setProperty(kBypass, c.value);
    mLog.clear();

    EXPECT_EQ(c.result, frame());

    EXPECT_EQ(c.userMode, store().user_mode);
    if (c.result == -1) {
        EXPECT_EQ(0, fake_count_of("Run_4pixelproc"));
        EXPECT_EQ(filesBefore, listDir(mDumpDir));
        EXPECT_EQ("REQUEST num : 6 X, ret : RET_NG", mLog.messages(kServer).back());
        // The handler itself adds no line for the property.
        std::vector<std::string> expected = {kWbLine, kAeLine};
        if (!c.gainmaps) expected.insert(expected.begin(), kBypassLine);
        // The fallback warnings are present even though the frame is refused, so the property is
        // judged after the gains have been settled.
        EXPECT_EQ(expected, serverComplaints());
        return;
    }
    EXPECT_EQ(c.bymode, lastProcess().Bymode);
}

// Worked values, starting from the configured mode 1: "64" with gain maps gives 1 | 64 = 65 in
// both places. Without them the library gets 1 | 2 | 64 = 67 and the store returns to 1, so the 64
// goes together with the bypass bit. The case "511" shows that bits are merged, not summed, since
// 1 + 511 would be 512. "abc" adds no bits.
INSTANTIATE_TEST_SUITE_P(
    Values, FrameBypassTest,
    ::testing::Values(BypassCase{"512", true, -1, 0, 1}, BypassCase{"-1", true, -1, 0, 1},
                      // The bypass bit goes with the refused frame.
                      BypassCase{"512", false, -1, 0, 1}, BypassCase{"64", true, 1, 65, 65},
                      BypassCase{"64", false, 1, 67, 1}, BypassCase{"511", true, 1, 511, 511},
                      BypassCase{"abc", true, 1, 1, 1}));

// With gain maps the mode is not put back after a frame. The first frame turns 1 into 1 | 4 = 5
// and the second turns that into 5 | 8 = 13, although the property no longer holds the 4.
TEST_F(FrameTest, BypassBitsAddUpOverFramesWithGainMaps) {
    initAndGenerateQuietly();
    setProperty(kBypass, "4");
    ASSERT_EQ(1, frame());
    setProperty(kBypass, "8");
    ASSERT_EQ(1, frame());
    EXPECT_EQ(13, store().user_mode);
    EXPECT_EQ(13u, lastProcess().Bymode);
}

// Init has run here, so the missing gain maps are the one reason left. A refused set must leave
// gains and flag untouched, or the next frame would take values the caller was told were rejected.
TEST_F(FrameTest, ParamSetBeforeGainMapsIsRefused) {
    init();
    mLog.clear();
    RequestProcessParamSetParam wb = paramSetRequest(100, 200, 300, 400);
    EXPECT_EQ(-1, send(wb));
    std::vector<std::string> expected = {"cannot perform without gainmap"};
    EXPECT_EQ(expected, serverComplaints());
    EXPECT_TRUE(mLog.has(kServer, "doProcessParamSet", expected[0]));
    for (int i = 0; i < 4; i++) EXPECT_EQ(0, store().wb_gain[i]) << i;
    EXPECT_FALSE(store().status[PROCESS_PARAM_SET_DONE]);
    EXPECT_FALSE(store().status[GAINMAP_GEN_DONE]);
    EXPECT_EQ(0, fake_call_count());
}

TEST_F(FrameTest, ParamSetBeforeInitIsRefused) {
    RequestProcessParamSetParam wb = paramSetRequest(100, 200, 300, 400);
    EXPECT_EQ(-1, send(wb));
    // Both init and gain maps are missing, and the init message is the one reported, so that test
    // comes first.
    std::vector<std::string> expected = {"cannot perform without init"};
    EXPECT_EQ(expected, serverComplaints());
    EXPECT_TRUE(mLog.has(kServer, "doProcessParamSet", expected[0]));
    EXPECT_EQ(0, store().wb_gain[0]);
    EXPECT_FALSE(store().status[PROCESS_PARAM_SET_DONE]);
}

TEST_F(FrameTest, ParamSetStoresTheGainsInRecordOrder) {
    setProperty("vendor.remosaic.debug.info", "1");
    initAndGenerateQuietly();
    RequestProcessParamSetParam wb = paramSetRequest(11, 22, 33, 44);
    // A nonzero reserved field neither fails the request nor shifts the four gains.
    wb.reserved = 1234567;
    EXPECT_EQ(1, send(wb));
    const ArgumentsStorage& s = store();
    EXPECT_EQ(11, s.wb_gain[0]);
    EXPECT_EQ(22, s.wb_gain[1]);
    EXPECT_EQ(33, s.wb_gain[2]);
    EXPECT_EQ(44, s.wb_gain[3]);
    EXPECT_TRUE(s.status[PROCESS_PARAM_SET_DONE]);
    EXPECT_EQ(1, mLog.count("<caller : doProcessParamSet>\n"));
    EXPECT_TRUE(mLog.has(kServer, "doProcessParamSet", "request remosaic_process_param_set()"));
}

// Without the record bit (nothing sets it so, but the word decides) a parameter set is never
// refused; with neither init nor gain maps it only reports the bypass: the library is closed,
// and marking the gain maps done would stop their generation after init.
TEST_F(FrameTest, ParamSetWithoutRecordBitAndWithoutInitOnlyReportsTheBypass) {
    cam_capability[0] = 0;
    mLog.clear();
    RequestProcessParamSetParam wb = paramSetRequest(11, 22, 33, 44);
    EXPECT_EQ(1, send(wb));
    std::vector<std::string> expected = {"invalid usecase... bypass gainmap gen..."};
    EXPECT_EQ(expected, serverComplaints());
    EXPECT_TRUE(mLog.has(kServer, "doProcessParamSet", expected[0]));
    EXPECT_TRUE(mLog.messages("RemosaicLib").empty());
    const ArgumentsStorage& s = store();
    // Still 0: init, which brings in the configured mode, has not run, and the bypass reported
    // here sets no bit in the store.
    EXPECT_EQ(0, s.user_mode);
    EXPECT_FALSE(s.status[GAINMAP_GEN_DONE]);
    EXPECT_FALSE(s.status[INIT_DONE]);
    EXPECT_TRUE(s.status[PROCESS_PARAM_SET_DONE]);
    EXPECT_EQ(44, s.wb_gain[3]);
    EXPECT_EQ(0, fake_call_count());
}

TEST_F(FrameTest, ParamSetWithoutRecordBitAfterInitRunsNothing) {
    cam_capability[0] = 0;
    init();
    // Without the record bit init leaves no port block behind, so code reached in this mode must
    // not read through port_params.
    EXPECT_EQ(nullptr, store().port_params);
    mLog.clear();
    RequestProcessParamSetParam wb = paramSetRequest(11, 22, 33, 44);
    EXPECT_EQ(1, send(wb));
    EXPECT_TRUE(serverComplaints().empty());
    EXPECT_FALSE(store().status[GAINMAP_GEN_DONE]);
    EXPECT_TRUE(store().status[PROCESS_PARAM_SET_DONE]);
    EXPECT_EQ(1, store().user_mode);
    EXPECT_EQ(11, store().wb_gain[0]);
    EXPECT_EQ(0, fake_call_count());
}

// A gain set has no precondition, unlike a parameter set. Its values and its flag survive both
// init and gain-map generation, and a negative gain such as -3 reaches the library unchanged.
TEST_F(FrameTest, GainSetBeforeInitIsStoredAndServesTheFirstFrame) {
    setProperty("vendor.remosaic.debug.info", "1");
    RequestProcessGainSetGain ae = gainSetRequest(9, -3, 7);
    EXPECT_EQ(1, send(ae));
    EXPECT_EQ(9, store().ae_gain[0]);
    EXPECT_EQ(-3, store().ae_gain[1]);
    EXPECT_EQ(7, store().ae_gain[2]);
    EXPECT_TRUE(store().status[PROCESS_GAIN_SET_DONE]);
    EXPECT_EQ(1, mLog.count("<caller : doProcessGainSet>\n"));
    EXPECT_TRUE(mLog.has(kServer, "doProcessGainSet", "request remosaic_process_gain_set()"));

    initAndGenerateQuietly();
    EXPECT_EQ(1, frame());
    // Only the exposure line is ruled out, because this test sets no white balance and that
    // fallback is still due.
    EXPECT_EQ(0, mLog.count(kAeLine));
    EXPECT_EQ(9, lastProcess().total_gain);
    EXPECT_EQ(-3, lastProcess().analog_gain);
    EXPECT_EQ(7, lastProcess().digital_gain);
}

TEST_F(FrameTest, SucceedingFrameShowsProcessDoneThenClearsTheFlags) {
    setProperty("vendor.remosaic.debug.info", "1");
    setProperty(kDump, "2");
    initAndGenerateQuietly();
    ASSERT_EQ(1, setGains(100, 200, 300, 400, 8, 4, 2));
    mLog.clear();

    ASSERT_EQ(1, frame());

    // The status print after the library call.
    std::vector<std::string> lines = mLog.messages(kServer);
    size_t at = 0;
    while (at < lines.size() && lines[at] != "<caller : doProcess>\n") at++;
    // If the caller line was not found, at equals lines.size() and this check fails too, so the
    // read of the following message stays in range.
    ASSERT_LT(at + 1, lines.size());
    const std::string& report = lines[at + 1];
    EXPECT_NE(std::string::npos, report.find("status<PROCESS_PARAM_SET_DONE> : 1\n"
                                             "status<PROCESS_GAIN_SET_DONE> : 1\n"
                                             "status<PROCESS_DONE> : 1\n"));

    // The parameter dump, as the store stood at that point.
    ArgumentsStorage expected = store();
    // The frame has already lowered these three flags, so the copy gets them back before it is
    // formatted. Everything else in the dump must match the store as it is now.
    expected.status[PROCESS_PARAM_SET_DONE] = true;
    expected.status[PROCESS_GAIN_SET_DONE] = true;
    expected.status[PROCESS_DONE] = true;
    std::string path = dumpFile("parameter_4000x3000.txt");
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> content = readFile(path);
    EXPECT_EQ(verboseReport(expected), std::string(content.begin(), content.end()));

    EXPECT_FALSE(anyFlag());
    EXPECT_TRUE(store().status[INIT_DONE]);
    EXPECT_TRUE(store().status[GAINMAP_GEN_DONE]);
    EXPECT_EQ(100, store().wb_gain[0]);  // the gains stay, only the flags go
}

TEST_F(FrameTest, FrameDumpsInOrderAroundTheLibraryCall) {
    setProperty(kDump, "3");
    RequestInitParam request = initRequest(4000, 3000);
    // A current size that differs from the full size shows which one each dump uses: input and
    // parameter files are named by 4000x3000, the output file by 2016x1504.
    request.curr_width = 2016;
    request.curr_height = 1504;
    ASSERT_EQ(1, send(request));
    RequestGainmapGenParam gen = mRegions.request();
    ASSERT_EQ(1, send(gen));
    mLog.clear();

    ASSERT_EQ(1, frame());

    std::string input = dumpFile("remosaic_input_4000x3000.raw");
    std::string parameter = dumpFile("parameter_4000x3000.txt");
    std::string output = dumpFile("remosaic_output_2016x1504.raw");
    ASSERT_FALSE(input.empty());
    ASSERT_FALSE(parameter.empty());
    ASSERT_FALSE(output.empty());
    // Three files in the whole directory, although a generation ran with the same property value:
    // 3 requests the frame dumps and none of the gain-map dumps.
    EXPECT_EQ(3u, listDir(mDumpDir).size());
    EXPECT_EQ(mFrames.src, readFile(input));
    EXPECT_EQ(mFrames.dst, readFile(output));

    std::vector<std::string> order;
    for (const LogLine& line : mLog.lines()) {
        // "dump file : " is 12 characters long, so what remains is the path, which can be compared
        // with the names found on disk.
        if (line.message.rfind("dump file : ", 0) == 0) order.push_back(line.message.substr(12));
        if (line.message.rfind("Calling Run_4pixelproc", 0) == 0) order.push_back("library");
    }
    std::vector<std::string> expected = {input, "library", parameter, output};
    EXPECT_EQ(expected, order);
}

// The input dump comes before the library call and its failure ends the frame, so the library is
// not called and PROCESS_DONE stays down.
TEST_F(FrameTest, FailingInputDumpStopsBeforeTheLibrary) {
    init();
    setProperty(kDump, "-1");
    mLog.clear();
    EXPECT_EQ(-1, frame());
    EXPECT_EQ(0, fake_count_of("Run_4pixelproc"));
    EXPECT_FALSE(store().status[PROCESS_DONE]);
    EXPECT_EQ(1, store().user_mode);  // the bypass bit goes with the frame
}

// Puts the dump property out of range once a chosen dump file has been written, so that a
// later dump of the same frame fails.
const char* gTriggerStem = nullptr;

// A logger is a plain function without a context argument, so the name to watch for comes from a
// global. The name is searched for after the "dump file : " prefix, so a line that merely mentions
// the file does not trigger it.
void breakDumpsAfter(const struct __android_logger_data*, const char* message) {
    const char* text = strstr(message, "dump file : ");
    if (text != nullptr && gTriggerStem != nullptr && strstr(text, gTriggerStem) != nullptr) {
        // Changing the property in the middle of a frame has an effect because the server reads it
        // again for later dumps.
        __system_property_set("vendor.remosaic.debug.dump", "17");
    }
}

struct LateDumpCase {
    const char* trigger;     // the dump written last
    const char* missing[2];  // dumps that are not written
    bool gainmaps;           // with them the gains can be set; without, the bypass bit is on
};

void PrintTo(const LateDumpCase& c, std::ostream* out) {
    *out << "after " << c.trigger << (c.gainmaps ? " with gain maps" : " without gain maps");
}

class FrameLateDumpTest : public FrameTest, public ::testing::WithParamInterface<LateDumpCase> {};

// The flags are lowered after the last dump, so a failure between the library call and that point
// leaves them up, while user_mode is put back to 1 all the same. The caller sees -1 although the
// library did run once.
TEST_P(FrameLateDumpTest, FlagsStayAndBypassBitGoesWhenADumpAfterTheLibraryFails) {
    const LateDumpCase& c = GetParam();
    if (c.gainmaps) {
        initAndGenerate();
        ASSERT_EQ(1, setGains(1, 2, 3, 4, 5, 6, 7));
    } else {
        init();
        // Without gain maps a parameter set would be refused, so just the exposure gains are set.
        // That is why PROCESS_PARAM_SET_DONE is expected to equal c.gainmaps further down.
        RequestProcessGainSetGain ae = gainSetRequest(5, 6, 7);
        ASSERT_EQ(1, send(ae));
    }
    // Turned on after the set-up, so init and generation run without this setting.
    setProperty(kDump, "3");
    gTriggerStem = c.trigger;
    __android_log_set_logger(breakDumpsAfter);

    int result = frame();
    // The hook is removed before the first check, so that no later log line can change the
    // property again.
    __android_log_set_logger(__android_log_stderr_logger);

    EXPECT_EQ(-1, result);
    EXPECT_EQ(1, fake_count_of("Run_4pixelproc"));
    EXPECT_TRUE(store().status[PROCESS_DONE]);
    EXPECT_TRUE(store().status[PROCESS_GAIN_SET_DONE]);
    EXPECT_EQ(c.gainmaps, store().status[PROCESS_PARAM_SET_DONE]);
    EXPECT_EQ(1, store().user_mode);
    EXPECT_FALSE(dumpFile(c.trigger).empty());
    for (const char* stem : c.missing) {
        if (stem != nullptr) {
            EXPECT_TRUE(dumpFile(stem).empty()) << stem;
        }
    }
}

// After the input file the parameter dump is the one that fails and the output dump is not
// reached, so both are missing. After the parameter file just the output is missing, and the
// second slot stays null.
const LateDumpCase kLateDumpCases[] = {
    {"remosaic_input_4000x3000.raw",
     {"parameter_4000x3000.txt", "remosaic_output_4000x3000.raw"},
     true},
    {"remosaic_input_4000x3000.raw",
     {"parameter_4000x3000.txt", "remosaic_output_4000x3000.raw"},
     false},
    {"parameter_4000x3000.txt", {"remosaic_output_4000x3000.raw", nullptr}, true},
    {"parameter_4000x3000.txt", {"remosaic_output_4000x3000.raw", nullptr}, false},
};

INSTANTIATE_TEST_SUITE_P(Dumps, FrameLateDumpTest, ::testing::ValuesIn(kLateDumpCases));

}  // namespace
