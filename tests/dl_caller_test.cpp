// Algorithm library binding: loading, entry points, start-up, shut-down and the call records.
#include "wrapper/dl_caller.h"

#include <android/log.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/system_properties.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fakes/recording_lib.h"
#include "support/log_capture.h"
#include "wrapper/arguments_storage.h"
#include "wrapper/singleton.h"

using namespace remosaic;
using remosaic_test::LogCapture;

namespace {

// Expected in the module field of the captured log lines. libLines checks it on whatever it
// converts, so a line logged under another module fails the test that reads the log.
constexpr const char* kModule = "RemosaicLib";

// One captured line of the binding's module.
struct Line {
    int priority;
    std::string function;
    std::string message;

    // All three fields count, so comparing two vectors of Line fixes the priority, function and
    // text of the lines as well as their number and order.
    bool operator==(const Line& other) const {
        return priority == other.priority && function == other.function && message == other.message;
    }
};

// Lets a failed comparison print its lines readably. It sits in the same namespace as Line so that
// the test framework finds it by argument lookup.
std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << "{" << line.priority << ", " << line.function << ", \"" << line.message << "\"}";
}

Line debugLine(const char* function, const std::string& message) {
    return {ANDROID_LOG_DEBUG, function, message};
}
Line infoLine(const char* function, const std::string& message) {
    return {ANDROID_LOG_INFO, function, message};
}
Line errorLine(const char* function, const std::string& message) {
    return {ANDROID_LOG_ERROR, function, message};
}

// Reduces the capture to the parts the tests compare. A wrong module is a non-fatal failure that
// prints the raw line, and the line is still returned, so the caller's comparison also runs.
std::vector<Line> libLines(const LogCapture& log) {
    std::vector<Line> out;
    for (const auto& line : log.lines()) {
        EXPECT_EQ(kModule, line.module) << line.raw;
        out.push_back({line.priority, line.function, line.message});
    }
    return out;
}

// Names of the recorded calls, oldest index first. Comparing this list checks that the expected
// calls happened and that no others did.
std::vector<std::string> callNames() {
    std::vector<std::string> names;
    for (int i = 0; i < fake_call_count(); i++) names.push_back(fake_call(i)->name);
    return names;
}

// Entry points in member order, so a table can say which of them a capability word loads.
constexpr const char* kEntryNames[7] = {
    "XTCgainMapGen",          "Run4PixelProc", "Initialize_run4pixel", "Run_4pixelproc",
    "DeInitialize_run4pixel", "Run4PixelInit", "Run4PixelDeInit",
};
// Bit i stands for index i in kEntryNames and in the array from entries(), so the three orders
// must change together. For example, kInitArgs is bit 5 and matches "Run4PixelInit"; kArgsCowork
// is 1 + 2 + 32 + 64 = 99.
enum EntryBits : unsigned {
    kXtc = 1u << 0,
    kProc = 1u << 1,
    kInitRecord = 1u << 2,
    kProcRecord = 1u << 3,
    kDeinitRecord = 1u << 4,
    kInitArgs = 1u << 5,
    kDeinitArgs = 1u << 6,
    kRecordSet = kInitRecord | kProcRecord | kDeinitRecord,
    kArgsSet = kXtc | kProc,
    kArgsCowork = kXtc | kProc | kInitArgs | kDeinitArgs,
};

// Turns the typed function pointers into plain addresses, so they can be compared with dlsym
// results, with null, or with an earlier snapshot. The order must match kEntryNames.
std::array<void*, 7> entries(const LibCaller& caller) {
    return {
        reinterpret_cast<void*>(caller.mXTCgainMapGen),
        reinterpret_cast<void*>(caller.mRun4PixelProc),
        reinterpret_cast<void*>(caller.mInitialize_run4pixel),
        reinterpret_cast<void*>(caller.mRun_4pixelproc),
        reinterpret_cast<void*>(caller.mDeInitialize_run4pixel),
        reinterpret_cast<void*>(caller.mRun4PixelInit),
        reinterpret_cast<void*>(caller.mRun4PixelDeInit),
    };
}

// The closed state of a binding: no handle and none of the seven entry points. It is checked after
// a failed init as well as after cleanup, because a pointer left behind would lead into a library
// that may be unloaded.
void expectAllNull(const LibCaller& caller) {
    EXPECT_EQ(nullptr, caller.mLibHandle);
    std::array<void*, 7> set = entries(caller);
    for (int i = 0; i < 7; i++) EXPECT_EQ(nullptr, set[i]) << kEntryNames[i];
}

// What the loader itself says about opening `path` now.
std::string loaderOpenError(const char* path) {
    void* handle = dlopen(path, RTLD_NOW);
    EXPECT_EQ(nullptr, handle);
    if (handle != nullptr) dlclose(handle);
    // dlerror hands out the pending text once and clears it. The text is copied into a string here
    // because the loader owns the buffer; no pending error becomes "", which the caller rules out
    // before comparing.
    const char* text = dlerror();
    return text != nullptr ? text : "";
}

bool isLoaded(const char* path) {
    // RTLD_NOLOAD makes dlopen answer with a handle only if the library is already resident, so
    // asking does not load it.
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    // A successful query adds a reference. Without this close the check itself would keep the
    // library loaded, and a later query would answer true for the wrong reason.
    dlclose(handle);
    return true;
}

// Addresses the fake only records, never dereferences.
uint64_t fakeAddr(int n) {
    // The addresses lie above the 32-bit range, so one cut to 32 bits fails the comparison.
    // fakeAddr(1) is 0x7e5a00001000, and successive numbers are 0x1000 apart.
    return 0x7e5a00000000ull + 0x1000ull * n;
}

// A store with a distinct value in every field the calls read; 64-bit sizes carry high bits so
// the records show that only the low 32 bits travel.
void fillStore(ArgumentsStorage* s, int32_t userMode, uint8_t* portBlock) {
    // The low half is 8160 and the high half is 1. A call that passed all 64 bits would show
    // 4294975456 where the expected records and argument lists have 8160.
    s->full_width = (1ull << 32) | 8160;
    s->full_height = (2ull << 32) | 6144;
    s->curr_width = (3ull << 32) | 4080;
    s->curr_height = (4ull << 32) | 3072;
    s->crop_x = 16;
    s->crop_y = 24;
    s->crop_en = 1;
    s->pedestal = 64;
    s->bayer_order = 2;
    s->ae_gain[0] = 1111;  // total
    s->ae_gain[1] = 2222;  // analog
    s->ae_gain[2] = 3333;  // digital
    s->wb_gain[0] = 101;   // Gr
    s->wb_gain[1] = 202;   // R
    s->wb_gain[2] = 303;   // B
    s->wb_gain[3] = 404;   // Gb
    s->algorithm_type = 7;
    s->user_mode = userMode;
    s->xtc_type = 9;
    // Negative values show that the sign survives on the way into the fake's 64-bit argument list:
    // -5 must arrive as -5, not as 4294967291.
    s->lib_param[0] = -5;
    s->lib_param[1] = -6;
    s->lib_param[2] = -7;
    // These act as markers. Tests look for -11 and -12 afterwards to show that a call left the
    // results alone, and the record-based remosaic call must carry them as input.
    s->gainmap_result[0] = -11;
    s->gainmap_result[1] = -12;
    s->src = {3, fakeAddr(1), 100};
    s->dst = {4, fakeAddr(2), 200};
    s->xtalk_gainmap = {5, fakeAddr(3), 300};
    s->eep = {6, fakeAddr(4), (5ull << 32) | 0x1a00};
    s->sensor_eep = {7, fakeAddr(5), (6ull << 32) | 0x1b00};
    s->sxtalk_gainmap = {8, fakeAddr(6), 600};
    s->scluster_gainmap = {9, fakeAddr(7), 700};
    s->pdxtalk_gainmap = {10, fakeAddr(8), 800};
    s->pd_eep = {11, fakeAddr(9), (7ull << 32) | 0x1c00};
    s->idx_map = reinterpret_cast<uint8_t*>(fakeAddr(10));
    s->idx_map2 = reinterpret_cast<uint8_t*>(fakeAddr(11));
    s->ggc_gainmap = {12, fakeAddr(12), 1200};
    s->ggc_eep = {13, fakeAddr(13), (8ull << 32) | 0x1d00};
    // The argument-list tests compare the addresses of these arrays and not their contents.
    for (unsigned long i = 0; i < 256; i++) {
        s->port0[i] = 1000 + static_cast<int>(i);
        s->port1[i] = 2000 + static_cast<int>(i);
        s->port2[i] = -3000 - static_cast<int>(i);
        s->port3[i] = 4000 + static_cast<int>(i);
    }
    // The bytes run 3, 10, 17 and so on, wrapping at 256: i = 37 gives 262, stored as 6. As 7 is
    // odd, the pattern repeats only after 256 bytes, so a copy shifted by a few bytes does not
    // match.
    for (size_t i = 0; i < kPortBlockSize; i++) portBlock[i] = static_cast<uint8_t>(i * 7 + 3);
    s->port_params = portBlock;
}

// Expected record bytes, written at the offsets of the exchanged layout.
template <size_t N>
struct Bytes {
    // Starts as zeros, so an offset that no put call writes is expected to be zero. Padding and
    // unset record fields are thereby checked too.
    uint8_t data[N] = {};

    // memcpy writes the value in the machine's own byte order, as a record field would be stored,
    // and needs no aligned destination.
    void put32(size_t offset, uint32_t value) { memcpy(data + offset, &value, sizeof(value)); }
    void put64(size_t offset, uint64_t value) { memcpy(data + offset, &value, sizeof(value)); }
};

template <typename Record, size_t N>
void expectBytes(const Bytes<N>& expected, const Record& actual) {
    // N comes from the expected bytes, so a record that grows or shrinks stops the build instead
    // of being compared in part.
    static_assert(sizeof(Record) == N, "record size");
    const uint8_t* got = reinterpret_cast<const uint8_t*>(&actual);
    for (size_t i = 0; i < N; i++) {
        // A non-fatal check, so one run reports all the differing offsets, which can then be
        // looked up in the expected... functions.
        EXPECT_EQ(expected.data[i], got[i]) << "byte " << i;
    }
}

// The cast comes before the shift so that a negative mode is handled as a plain bit pattern: -1
// gives 1 for index 8. Mode 326 is 0x146, which has bits 1, 2, 6 and 8 set.
uint32_t bitOf(int32_t mode, int index) {
    return (static_cast<uint32_t>(mode) >> index) & 1u;
}

// The literals repeat what fillStore writes, so both must change together; addresses and mode are
// read from the store. Unwritten ranges, such as 0x0c to 0x0f and 0x74 to the end, must be zero in
// the record.
Bytes<184> expectedGainmapParam(const ArgumentsStorage* s) {
    Bytes<184> b;
    b.put64(0x00, s->eep.addr);
    b.put32(0x08, 0x1a00);
    b.put64(0x10, s->pd_eep.addr);
    b.put32(0x18, 0x1c00);
    b.put64(0x20, s->ggc_eep.addr);
    b.put32(0x28, 0x1d00);
    b.put32(0x2c, 4080);
    b.put32(0x30, 3072);
    b.put32(0x34, bitOf(s->user_mode, 1));
    b.put32(0x38, bitOf(s->user_mode, 6));
    b.put32(0x3c, bitOf(s->user_mode, 8));
    b.put32(0x40, bitOf(s->user_mode, 2));
    // Nine bits of the mode travel in the record: 1023 and -1 both become 0x1ff, and 0x240 becomes
    // 0x40 because bit 9 is dropped.
    b.put32(0x44, static_cast<uint32_t>(s->user_mode) & 0x1ff);
    b.put32(0x48, 2);
    b.put32(0x4c, 64);
    b.put32(0x50, 1);
    b.put32(0x54, 16);
    b.put32(0x58, 24);
    b.put32(0x5c, 8160);
    b.put32(0x60, 6144);
    b.put64(0x68, s->sensor_eep.addr);
    b.put32(0x70, 0x1b00);
    return b;
}

// The addresses of the output maps as they go into the call. GainmapGenRecords sets the fake to
// report 31 and -32 and still expects zeros here, so the bytes compared are those from before the
// fake wrote its answer.
Bytes<144> expectedGainmapResult(const ArgumentsStorage* s) {
    Bytes<144> b;
    b.put64(0x00, s->xtalk_gainmap.addr);
    b.put64(0x08, s->pdxtalk_gainmap.addr);
    b.put64(0x10, reinterpret_cast<uint64_t>(s->idx_map));
    b.put64(0x18, reinterpret_cast<uint64_t>(s->idx_map2));
    b.put64(0x20, s->ggc_gainmap.addr);
    b.put64(0x38, s->sxtalk_gainmap.addr);
    b.put64(0x40, s->scluster_gainmap.addr);
    return b;  // pd_xtc_status and gainmap_result go in as zero
}

// The record takes the same map addresses that the gain map call was given as outputs, plus the
// two result values from the store. This is how the first step feeds the second.
Bytes<240> expectedProcessParam(const ArgumentsStorage* s) {
    Bytes<240> b;
    b.put64(0x00, s->src.addr);
    b.put64(0x10, s->xtalk_gainmap.addr);
    b.put64(0x18, s->pdxtalk_gainmap.addr);
    b.put64(0x28, reinterpret_cast<uint64_t>(s->idx_map));
    b.put64(0x30, reinterpret_cast<uint64_t>(s->idx_map2));
    b.put64(0x38, s->sxtalk_gainmap.addr);
    b.put64(0x40, s->scluster_gainmap.addr);
    b.put64(0x48, s->ggc_gainmap.addr);
    // The store's signed values travel as their bit patterns: -11 is expected as 0xfffffff5 and
    // -12 as 0xfffffff4.
    b.put32(0x50, static_cast<uint32_t>(s->gainmap_result[0]));
    b.put32(0x54, static_cast<uint32_t>(s->gainmap_result[1]));
    b.put32(0x58, 4080);
    b.put32(0x5c, 3072);
    b.put32(0x68, 101);   // Gr
    b.put32(0x6c, 202);   // R
    b.put32(0x70, 303);   // B
    b.put32(0x74, 404);   // Gb
    // The order differs from the store, where the total comes first: ae_gain[1], ae_gain[2] and
    // then ae_gain[0] fill 0x78, 0x7c and 0x80.
    b.put32(0x78, 2222);  // analog
    b.put32(0x7c, 3333);  // digital
    b.put32(0x80, 1111);  // total
    b.put32(0x84, 64);
    b.put32(0x88, 2);
    b.put32(0x8c, static_cast<uint32_t>(s->user_mode) & 0x1ff);
    b.put32(0x94, 1);
    b.put32(0x98, 16);
    b.put32(0x9c, 24);
    b.put32(0xa0, 8160);
    b.put32(0xa4, 6144);
    return b;
}

// Just the destination address is filled in; the other 80 bytes must be zero.
Bytes<88> expectedProcessResult(const ArgumentsStorage* s) {
    Bytes<88> b;
    b.put64(0x00, s->dst.addr);
    return b;
}

int64_t addr(const void* p) {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p));
}

// The 22 arguments of Run4PixelInit, which Run4PixelProc repeats after its two frame pointers;
// the twelfth is a local of the call, taken from what the fake saw.
std::vector<int64_t> expectedArgs22(ArgumentsStorage* s, int64_t local) {
    // Gains go in store order (Gr, R, B, Gb). The user mode is passed whole, without the nine-bit
    // mask of the records, and the last two arguments are the addresses of lib_out's elements, not
    // their values.
    return {4080,
            3072,
            101,
            202,
            303,
            404,
            32,
            64,
            2,
            static_cast<int64_t>(s->xtalk_gainmap.addr),
            s->user_mode,
            local,
            addr(s->port0.data()),
            addr(s->port1.data()),
            addr(s->port2.data()),
            addr(s->port3.data()),
            7,
            -5,
            -6,
            -7,
            addr(&s->lib_out[0]),
            addr(&s->lib_out[1])};
}

std::vector<int64_t> recordedArgs(const FakeCall* call) {
    return std::vector<int64_t>(call->args, call->args + call->argCount);
}

// Shared ground for the tests. A test usually fills the store, opens the binding on the fake
// library, makes one call, and then compares what the fake recorded and what was logged. The
// fake's settings, the store and machineName outlive a single test, so each test sets the parts it
// depends on.
class DlCallerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes before any binding call because the tests expect debug lines in the log. If the
        // property can't be set, the test stops here instead of failing later on missing lines.
        ASSERT_EQ(0, __system_property_set("vendor.remosaic.debug.loglevel", "3"));
        fake_reset();
        // Puts back answers that an earlier test may have left in the fake; PdXtcStatusOnlyLogs,
        // for instance, ends with a status of -1.
        fake_set_pd_xtc_status(0);
        fake_set_gainmap_result(0, 0);
        fake_set_run4pixelinit_result(0);
        store = Singleton<ArgumentsStorage>::get();
        ASSERT_NE(nullptr, store);
    }

    // Also runs when a test stops early. A library left open would stay loaded and upset the
    // isLoaded checks of later tests; cleaning up an already closed binding is harmless, as
    // CleanupOnClosedBindingChangesNothing shows.
    void TearDown() override { caller.cleanup(); }

    // Opens the fake, then forgets what opening logged and recorded.
    void open(int caps) {
        ASSERT_TRUE(caller.init(FAKE_REMOSAICLIB_PATH, caps));
        log.clear();
        fake_reset();
    }

    // The braces zero the members. Tests that use the binding before any init rely on null
    // pointers here.
    LibCaller caller{};
    LogCapture log;
    ArgumentsStorage* store = nullptr;
    uint8_t portBlock[kPortBlockSize];
};

// The server opens the bare name; linking the fake makes that name the loaded fake.
TEST_F(DlCallerTest, BareNameReachesLinkedFake) {
    ASSERT_TRUE(caller.init("libremosaiclib.so", REMOSAIC_CAP_RECORD_API));
    // Equal addresses prove that the handle refers to the very copy linked into the test. With a
    // second copy, the binding's calls would be recorded where callNames cannot see them.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "fake_call_count"), dlsym(caller.mLibHandle, "fake_call_count"));
    caller.deinitCowork(REMOSAIC_CAP_RECORD_API);
    EXPECT_EQ(std::vector<std::string>{"DeInitialize_run4pixel"}, callNames());
}

struct CapsCase {
    int caps;
    const char* unit;
    unsigned loaded;
    std::vector<std::string> initCoworkCalls;
    std::vector<Line> initCoworkLines;
    std::vector<std::string> deinitCoworkCalls;
    std::vector<Line> deinitCoworkLines;
};

// Used by the test framework to name the case in its output; without it the struct would be
// printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const CapsCase& c) {
    return out << "caps " << c.caps;
}

class DlCallerCapsTest : public DlCallerTest, public ::testing::WithParamInterface<CapsCase> {};

TEST_P(DlCallerCapsTest, LoadsAndRunsTheSelectedEntryPoints) {
    const CapsCase& c = GetParam();
    fillStore(store, 326, portBlock);
    // Fills the buffer without a terminator, so the comparison below can succeed only if init
    // writes both the name and its closing zero.
    memset(machineName, 'x', sizeof(machineName));

    ASSERT_TRUE(caller.init(FAKE_REMOSAICLIB_PATH, c.caps));
    EXPECT_EQ(nullptr, caller.error());
    EXPECT_STREQ(c.unit, machineName);
    EXPECT_EQ(
        std::vector<Line>{debugLine("init", std::string("libname : ") + FAKE_REMOSAICLIB_PATH)},
        libLines(log));
    ASSERT_NE(nullptr, caller.mLibHandle);
    std::array<void*, 7> set = entries(caller);
    for (int i = 0; i < 7; i++) {
        // An entry point outside the selected set must be null, not merely unused, since the
        // working calls report a missing one by that.
        void* expected =
            (c.loaded & (1u << i)) ? dlsym(caller.mLibHandle, kEntryNames[i]) : nullptr;
        EXPECT_EQ(expected, set[i]) << kEntryNames[i];
    }

    log.clear();
    // Takes no capability word, unlike deinitCowork, so what it does depends on the state that
    // init left behind.
    caller.initCowork();
    EXPECT_EQ(c.initCoworkCalls, callNames());
    EXPECT_EQ(c.initCoworkLines, libLines(log));

    log.clear();
    fake_reset();
    caller.deinitCowork(c.caps);
    EXPECT_EQ(c.deinitCoworkCalls, callNames());
    EXPECT_EQ(c.deinitCoworkLines, libLines(log));
    if (fake_count_of("Run4PixelDeInit") == 1) {
        // The single argument is the store's algorithm_type, which fillStore sets to 7.
        EXPECT_EQ(std::vector<int64_t>{7}, recordedArgs(fake_last_call("Run4PixelDeInit")));
    }
}

const Line kDeinitRecordLine = debugLine("deinitCowork", "Calling DeInitialize_run4pixel");
const Line kInitArgsLine = debugLine("initCowork", "Calling Run4PixelInit(7)");
// The logged text spells "Deinit" while the loaded symbol is Run4PixelDeInit; the comparison is
// exact, so the difference matters.
const Line kDeinitArgsLine = debugLine("deinitCowork", "Calling Run4PixelDeinit(7)");

// Value 4 selects the record set whatever the unit. The two low bits name the unit: 0 is CPU, 1 is
// HVX, and 2 or 3 is GPU, so GPU wins when both are set. In the argument-list set, CPU loads no
// start-up or shut-down entry point, and both cowork calls stay silent.
INSTANTIATE_TEST_SUITE_P(
    Caps, DlCallerCapsTest,
    ::testing::Values(
        CapsCase{4, "CPU", kRecordSet, {}, {}, {"DeInitialize_run4pixel"}, {kDeinitRecordLine}},
        CapsCase{5, "HVX", kRecordSet, {}, {}, {"DeInitialize_run4pixel"}, {kDeinitRecordLine}},
        CapsCase{6, "GPU", kRecordSet, {}, {}, {"DeInitialize_run4pixel"}, {kDeinitRecordLine}},
        CapsCase{0, "CPU", kArgsSet, {}, {}, {}, {}},
        CapsCase{1,
                 "HVX",
                 kArgsCowork,
                 {"Run4PixelInit"},
                 {kInitArgsLine, infoLine("initCowork", "succeed to init HVX")},
                 {"Run4PixelDeInit"},
                 {kDeinitArgsLine}},
        CapsCase{3,
                 "GPU",
                 kArgsCowork,
                 {"Run4PixelInit"},
                 {kInitArgsLine, infoLine("initCowork", "succeed to init GPU")},
                 {"Run4PixelDeInit"},
                 {kDeinitArgsLine}},
        // Bits other than the three are ignored.
        CapsCase{
            8 | 4, "CPU", kRecordSet, {}, {}, {"DeInitialize_run4pixel"}, {kDeinitRecordLine}}));

TEST_F(DlCallerTest, SecondInitKeepsTheFirstBinding) {
    ASSERT_TRUE(caller.init(FAKE_REMOSAICLIB_PATH, REMOSAIC_CAP_RECORD_API));
    void* handle = caller.mLibHandle;
    std::array<void*, 7> first = entries(caller);
    log.clear();

    // Values 3 and 1 would change the unit name, and 3, 1 and 0 would change the loaded set, so an
    // init that rebinds even partly is noticed.
    for (int caps : {3, 1, 0, 4}) {
        SCOPED_TRACE(caps);
        // An init on an open binding answers true although it opened nothing; error() is what
        // tells the two cases apart.
        EXPECT_TRUE(caller.init(FAKE_NO_DEINIT_PATH, caps));
        EXPECT_STREQ("mLibHandle already was initialized!", caller.error());
        EXPECT_STREQ("CPU", machineName);
        EXPECT_EQ(handle, caller.mLibHandle);
        EXPECT_EQ(first, entries(caller));
    }
    // The refusal comes before the "libname" line is logged, so the log stays empty.
    EXPECT_EQ(std::vector<Line>{}, libLines(log));
    EXPECT_FALSE(isLoaded(FAKE_NO_DEINIT_PATH));
}

TEST_F(DlCallerTest, MissingLibraryKeepsTheLoaderText) {
    std::string path = std::string(FAKE_REMOSAICLIB_PATH) + ".absent";
    EXPECT_FALSE(caller.init(path.c_str(), REMOSAIC_CAP_GPU));
    EXPECT_STREQ("GPU", machineName);  // named at the attempt, even a failed one
    expectAllNull(caller);
    // The loader frees its own text at the next dl* call; the binding's answer must outlive it.
    std::string loaderText = loaderOpenError(path.c_str());
    // Guards the comparison below, which would prove nothing if both texts were empty.
    ASSERT_NE("", loaderText);
    ASSERT_NE(nullptr, caller.error());
    EXPECT_EQ(loaderText, caller.error());
    caller.cleanup();
    EXPECT_EQ(loaderText, caller.error());
    EXPECT_EQ(std::vector<Line>{debugLine("init", "libname : " + path)}, libLines(log));
}

TEST_F(DlCallerTest, MissingEntryPointClosesTheLibrary) {
    EXPECT_FALSE(caller.init(FAKE_NO_DEINIT_PATH, REMOSAIC_CAP_RECORD_API));
    // Loading is all or nothing: entry points that were found before the missing one must be
    // cleared as well.
    expectAllNull(caller);
    EXPECT_FALSE(isLoaded(FAKE_NO_DEINIT_PATH));
    ASSERT_NE(nullptr, caller.error());
    // The lookup's text was freed by the loader when the library was closed again.
    EXPECT_EQ(std::string(FAKE_NO_DEINIT_PATH) + ": undefined symbol: DeInitialize_run4pixel",
              caller.error());

    // The same library serves a generation that does not need the missing entry point.
    EXPECT_TRUE(caller.init(FAKE_NO_DEINIT_PATH, REMOSAIC_CAP_HVX));
    // The failed attempt left a text behind; a successful init on the same object clears it.
    EXPECT_EQ(nullptr, caller.error());
    EXPECT_NE(nullptr, caller.mRun4PixelDeInit);
}

TEST_F(DlCallerTest, CleanupOnClosedBindingChangesNothing) {
    caller.cleanup();
    expectAllNull(caller);
    EXPECT_EQ(nullptr, caller.error());

    EXPECT_FALSE(caller.init(FAKE_NO_DEINIT_PATH, REMOSAIC_CAP_RECORD_API));
    const char* error = caller.error();
    // The copy is needed for the second comparison below. Equal pointers alone would not show that
    // the characters behind them stayed the same.
    std::string text = error;
    caller.cleanup();
    caller.cleanup();
    EXPECT_EQ(error, caller.error());
    EXPECT_EQ(text, caller.error());
    expectAllNull(caller);
}

TEST_F(DlCallerTest, CleanupClosesAndClearsButKeepsUnitAndError) {
    ASSERT_TRUE(caller.init(FAKE_REMOSAICLIB_PATH, REMOSAIC_CAP_HVX));
    // Leaves the "already initialized" text in place while the unit stays HVX, so the checks after
    // cleanup have both a unit and an error to find.
    EXPECT_TRUE(caller.init(FAKE_REMOSAICLIB_PATH, REMOSAIC_CAP_GPU));
    caller.cleanup();
    expectAllNull(caller);
    EXPECT_STREQ("HVX", machineName);
    EXPECT_STREQ("mLibHandle already was initialized!", caller.error());
    caller.initCowork();
    caller.deinitCowork(REMOSAIC_CAP_HVX);
    EXPECT_EQ(0, fake_call_count());
}

TEST_F(DlCallerTest, DeinitCoworkOnClosedBinding) {
    // Both bits are set, yet one line is expected: the record bit decides the path, and the GPU
    // bit adds nothing to it.
    caller.deinitCowork(REMOSAIC_CAP_RECORD_API | REMOSAIC_CAP_GPU);
    EXPECT_EQ(0, fake_call_count());
    EXPECT_EQ(
        std::vector<Line>{errorLine("deinitCowork", "DeInitialize_run4pixel is nullptr function ")},
        libLines(log));

    log.clear();
    // Without the record bit, a missing shut-down entry point is passed over silently, as is a
    // missing start-up one; the record path logs an error instead.
    caller.deinitCowork(REMOSAIC_CAP_HVX | REMOSAIC_CAP_GPU);
    caller.initCowork();
    EXPECT_EQ(0, fake_call_count());
    EXPECT_EQ(std::vector<Line>{}, libLines(log));
}

TEST_F(DlCallerTest, InitCoworkLogsTheSignOfItsResult) {
    fillStore(store, 0, portBlock);
    open(REMOSAIC_CAP_HVX);
    // Failure means a negative result. The lowest 32-bit value still counts as failure and prints
    // in full, while 5 counts as success just like 0. That lowest value is written as a
    // subtraction because 2147483648 does not fit an int.
    const struct {
        int32_t result;
        Line line;
    } cases[] = {
        {-1, errorLine("initCowork", "failed to init HVX, ret : -1")},
        {-2147483647 - 1, errorLine("initCowork", "failed to init HVX, ret : -2147483648")},
        {0, infoLine("initCowork", "succeed to init HVX")},
        {5, infoLine("initCowork", "succeed to init HVX")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        log.clear();
        fake_set_run4pixelinit_result(c.result);
        caller.initCowork();
        EXPECT_EQ((std::vector<Line>{kInitArgsLine, c.line}), libLines(log));
    }
    // The fake is not reset inside the loop, so four recorded calls show that initCowork calls the
    // library again even after an earlier success.
    EXPECT_EQ(4, fake_count_of("Run4PixelInit"));
}

TEST_F(DlCallerTest, InitCoworkPassesTheStore) {
    fillStore(store, 1023, portBlock);
    open(REMOSAIC_CAP_GPU);
    caller.initCowork();
    ASSERT_EQ(1, fake_call_count());
    const FakeCall* call = fake_call(0);
    EXPECT_STREQ("Run4PixelInit", call->name);
    ASSERT_EQ(22, call->argCount);
    // The address of a local cannot be known in advance, so it is required to be non-zero and then
    // copied into the expected list; the other 21 arguments are compared exactly.
    EXPECT_NE(0, call->args[11]);
    EXPECT_EQ(expectedArgs22(store, call->args[11]), recordedArgs(call));
}

// Record-based calls, driven by the user mode.
struct ModeCase {
    int32_t userMode;
    // The mode after masking to nine bits, in upper-case hex without leading zeros, as the log
    // line prints it.
    const char* bymodeHex;
};

// The one call the fake saw, a record-based `name` that carried the store's port block.
const FakeCall* onlyRecordCall(const char* name, const uint8_t* portBlock) {
    const FakeCall* call = fake_call(0);
    // The count is tested first, so the record is read only when exactly one call exists. The null
    // return lets the calling test stop at its own ASSERT.
    if (fake_call_count() != 1 || strcmp(call->name, name) != 0 || !call->hasPortBlock) {
        ADD_FAILURE() << "expected one " << name << " with a port block";
        return nullptr;
    }
    EXPECT_EQ(0, memcmp(portBlock, call->portBlock, kPortBlockSize));
    return call;
}

class DlCallerRecordTest : public DlCallerTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DlCallerRecordTest, GainmapGenRecords) {
    const ModeCase& c = GetParam();
    fillStore(store, c.userMode, portBlock);
    open(REMOSAIC_CAP_RECORD_API);
    // Set after open, which resets the fake, and before the call that is to report these values.
    fake_set_gainmap_result(31, -32);
    caller.runGainmapGen(REMOSAIC_CAP_RECORD_API);

    const FakeCall* call = onlyRecordCall("Initialize_run4pixel", portBlock);
    ASSERT_NE(nullptr, call);
    expectBytes(expectedGainmapParam(store), call->gainmapParam);
    expectBytes(expectedGainmapResult(store), call->gainmapResult);
    uint32_t mode = static_cast<uint32_t>(c.userMode);
    // The logged name is XTCgainMapGen although the entry point called is Initialize_run4pixel.
    // Mode 0x240 gives Bymode(0x40), xtc(0), pdxtc(1) and ggc(0).
    std::string line = std::string("Calling XTCgainMapGen(Bymode(") + c.bymodeHex + "),xtc(" +
                       std::to_string((mode >> 1) & 1) + "),pdxtc(" +
                       std::to_string((mode >> 6) & 1) + "),ggc(" +
                       std::to_string((mode >> 8) & 1) + "))";
    EXPECT_EQ(std::vector<Line>{debugLine("runGainmapGen", line)}, libLines(log));
    EXPECT_EQ(31, store->gainmap_result[0]);
    EXPECT_EQ(-32, store->gainmap_result[1]);
}

TEST_P(DlCallerRecordTest, RemosaicRecords) {
    const ModeCase& c = GetParam();
    fillStore(store, c.userMode, portBlock);
    open(REMOSAIC_CAP_RECORD_API);
    caller.runRemosaic(REMOSAIC_CAP_RECORD_API);

    const FakeCall* call = onlyRecordCall("Run_4pixelproc", portBlock);
    ASSERT_NE(nullptr, call);
    expectBytes(expectedProcessParam(store), call->processParam);
    expectBytes(expectedProcessResult(store), call->processResult);
    // Decimal and masked here, so -1 is logged as 511 and 0x240 as 64.
    std::string line = "Calling Run_4pixelproc(Bymode:(" +
                       std::to_string(static_cast<uint32_t>(c.userMode) & 0x1ff) +
                       "), image W/H:(4080/3072), Order(2), Gain(r:202,gr:101,gb:404,b:303))";
    EXPECT_EQ(std::vector<Line>{debugLine("runRemosaic", line)}, libLines(log));
    EXPECT_EQ(-11, store->gainmap_result[0]);
    EXPECT_EQ(-12, store->gainmap_result[1]);
}

// 326 sets all the bits that are passed as separate fields, 2 sets one of them, and 1023, 0x240
// and -1 carry bits above the mask that must disappear.
INSTANTIATE_TEST_SUITE_P(UserMode, DlCallerRecordTest,
                         ::testing::Values(ModeCase{326, "0x146"}, ModeCase{1023, "0x1FF"},
                                           ModeCase{0, "0x0"}, ModeCase{2, "0x2"},
                                           ModeCase{0x240, "0x40"}, ModeCase{-1, "0x1FF"}));

TEST_F(DlCallerTest, PdXtcStatusOnlyLogs) {
    fillStore(store, 326, portBlock);
    open(REMOSAIC_CAP_RECORD_API);
    const Line call =
        debugLine("runGainmapGen", "Calling XTCgainMapGen(Bymode(0x146),xtc(1),pdxtc(1),ggc(1))");
    // Covers both ends of the range that logs an error, 2 and 5, together with the neighbours 1
    // and 6 and a negative value.
    for (int32_t status : {0, 1, 2, 3, 4, 5, 6, -1}) {
        SCOPED_TRACE(status);
        log.clear();
        fake_set_pd_xtc_status(status);
        // The results change with the status, so a value left from the previous round cannot pass:
        // status 5 gives 50 and 51. They must reach the store even when the status logs an error.
        fake_set_gainmap_result(status * 10, status * 10 + 1);
        caller.runGainmapGen(REMOSAIC_CAP_RECORD_API);
        std::vector<Line> expected{call};
        if (status >= 2 && status <= 5) {
            expected.push_back(
                errorLine("runGainmapGen", "pd_xtc_status(" + std::to_string(status) +
                                               "), SPAF xtalk EEPROM data is invalid."));
        }
        EXPECT_EQ(expected, libLines(log));
        EXPECT_EQ(status * 10, store->gainmap_result[0]);
        EXPECT_EQ(status * 10 + 1, store->gainmap_result[1]);
    }
}

// A working call whose entry point is not loaded: its error line, no call, store untouched.
TEST_F(DlCallerTest, WorkingCallsWithoutTheirEntryPoint) {
    // The capability word given to the call picks the entry point, whatever init loaded. The rows
    // cross the two sets to show that a call does not fall back to the loaded one.
    const struct {
        int openCaps;  // -1: leave the binding closed
        int callCaps;
        bool gainmap;
        const char* function;
        const char* message;
    } cases[] = {
        {0, 4, true, "runGainmapGen", "Initialize_run4pixel is nullptr function "},
        {0, 4, false, "runRemosaic", "Run_4pixelproc is nullptr function "},
        {4, 0, true, "runGainmapGen", "XTCgainMapGen is nullptr function "},
        {4, 0, false, "runRemosaic", "Run4PixelProc is nullptr function "},
        {-1, 4, true, "runGainmapGen", "Initialize_run4pixel is nullptr function "},
        {-1, 3, false, "runRemosaic", "Run4PixelProc is nullptr function "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message + std::string(" open ") + std::to_string(c.openCaps));
        // Needed on each round because init on a binding that is still open would keep the
        // previous round's entry points.
        caller.cleanup();
        fillStore(store, 326, portBlock);
        if (c.openCaps >= 0) {
            open(c.openCaps);
        } else {
            // Does by hand the clearing that open would do, since opening is just what this case
            // must avoid.
            log.clear();
            fake_reset();
        }
        if (c.gainmap) {
            caller.runGainmapGen(c.callCaps);
        } else {
            caller.runRemosaic(c.callCaps);
        }
        EXPECT_EQ(0, fake_call_count());
        EXPECT_EQ(std::vector<Line>{errorLine(c.function, c.message)}, libLines(log));
        EXPECT_EQ(-11, store->gainmap_result[0]);
        EXPECT_EQ(-12, store->gainmap_result[1]);
    }
}

TEST_F(DlCallerTest, ArgumentListGainmapGen) {
    fillStore(store, 1023, portBlock);
    open(0);
    caller.runGainmapGen(0);
    ASSERT_EQ(1, fake_call_count());
    const FakeCall* call = fake_call(0);
    EXPECT_STREQ("XTCgainMapGen", call->name);
    EXPECT_FALSE(call->hasPortBlock);
    ASSERT_EQ(11, call->argCount);
    EXPECT_NE(0, call->args[10]);
    // The full size is passed here, not the current one, and the sizes arrive as their low 32
    // bits. The 9 is xtc_type and the 2 is bayer_order; the last entry is taken from the recorded
    // call because only a non-zero value can be required of it.
    std::vector<int64_t> expected{static_cast<int64_t>(store->eep.addr),
                                  static_cast<int64_t>(store->xtalk_gainmap.addr),
                                  8160,
                                  6144,
                                  0,
                                  0x1a00,
                                  0,
                                  0,
                                  9,
                                  2,
                                  call->args[10]};
    EXPECT_EQ(expected, recordedArgs(call));
    EXPECT_EQ(std::vector<Line>{debugLine("runGainmapGen", "Calling XTCgainMapGen(xtc type(9))")},
              libLines(log));
    EXPECT_EQ(-11, store->gainmap_result[0]);  // this generation reports nothing back
}

TEST_F(DlCallerTest, ArgumentListRemosaicPassesEveryUserModeBit) {
    fillStore(store, 1023, portBlock);
    open(REMOSAIC_CAP_HVX);
    caller.runRemosaic(REMOSAIC_CAP_HVX);
    ASSERT_EQ(1, fake_call_count());
    const FakeCall* call = fake_call(0);
    EXPECT_STREQ("Run4PixelProc", call->name);
    ASSERT_EQ(24, call->argCount);
    EXPECT_NE(0, call->args[13]);
    // The two frame addresses come first and shift the common 22 arguments by two, which moves the
    // call's local from index 11 to index 13.
    std::vector<int64_t> expected{static_cast<int64_t>(store->src.addr),
                                  static_cast<int64_t>(store->dst.addr)};
    for (int64_t value : expectedArgs22(store, call->args[13])) expected.push_back(value);
    EXPECT_EQ(expected, recordedArgs(call));
    // This path logs the mode unmasked, 1023, where the record-based call would log 511 for the
    // same store.
    EXPECT_EQ(std::vector<Line>{debugLine("runRemosaic",
                                          "Calling Run4PixelProc(Bymode:(1023), image "
                                          "W/H:(4080/3072), Order(2), "
                                          "Gain(r:202,gr:101,gb:404,b:303))")},
              libLines(log));
}

}  // namespace
