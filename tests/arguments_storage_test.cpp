// Parameter store: clearing, library name, bypass property, status report and its printing.
#include "wrapper/arguments_storage.h"

#include <android/log.h>
#include <gtest/gtest.h>
#include <sys/system_properties.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "libs/configure_quad50.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "wrapper/singleton.h"

using namespace remosaic;
using remosaic_test::LogCapture;
using remosaic_test::LogLine;
using remosaic_test::setProperty;

namespace {

// Exercises the parameter store through its singleton. Each test starts from a store made after
// the former one was released and from reset debug properties, then writes fields directly or
// calls the store's methods, and compares rendered text, captured log lines or raw bytes. Expected
// reports are derived from one fixed text: it is split into lines, one line is replaced or some
// are inserted, and it is joined again. Properties and the singleton outlive a single test, which
// is why the fixture resets both.
constexpr const char* kInfoProperty = "vendor.remosaic.debug.info";
constexpr const char* kBypassProperty = "vendor.remosaic.debug.bypass";
constexpr const char* kLevelProperty = "vendor.remosaic.debug.loglevel";

// The report of a cleared store, line by line.
const char kClearedReport[] =
    "Remosaic Status Information\n"
    "***********Remosaic Info Start***********\n"
    "full resolution : 0 x 0\n"
    "curr resolution : 0 x 0\n"
    "pedestal : 0\n"
    "bayer order : 0\n"
    "WB gain GRBG : 0, 0, 0, 0\n"
    "AE Gain : 0, 0, 0\n"
    "algorithm type : 0\n"
    "camera number : 0\n"
    "user mode : 0\n"
    "gainmap addr : 0x0, numBytes : 0\n"
    "src fd : 0, addr : 0x0, numBytes : 0\n"
    "dst fd : 0, addr : 0x0, numBytes : 0\n"
    "status<INIT_DONE> : 0\n"
    "status<GAINMAP_GEN_DONE> : 0\n"
    "status<PROCESS_PARAM_SET_DONE> : 0\n"
    "status<PROCESS_GAIN_SET_DONE> : 0\n"
    "status<PROCESS_DONE> : 0\n"
    "status<DEINIT_DONE> : 0\n"
    "***********Remosaic Info End***********\n";

// Cuts at line feeds and drops them: "a\nb\n" gives "a" and "b", and an empty text gives no lines.
// Text after the last feed is not returned; it only fails the check at the end.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        // The search goes on just past the feed, so two feeds in a row yield an empty line instead
        // of being merged.
        start = end + 1;
    }
    // After the loop start is one past the last feed, which equals the size only when nothing
    // follows that feed.
    EXPECT_EQ(start, text.size()) << "text does not end with a line feed";
    return lines;
}

// Undoes splitLines. The last line gets its feed as well, as in the real report.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    return text;
}

// The result is a copy that ends at the first NUL. The buffer begins zeroed, so a toString that
// wrote nothing would give an empty string, not garbage.
std::string render(const ArgumentsStorage& store, bool verbose) {
    std::vector<char> buffer(16384, '\0');
    store.toString(buffer.data(), buffer.size(), verbose);
    return buffer.data();
}

// Derived fixtures add a parameter or a helper and otherwise rely on this SetUp for a zeroed store
// and quiet properties.
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without this, get() could hand back a store that an earlier test in the same process had
        // filled.
        Singleton<ArgumentsStorage>::release();
        store = Singleton<ArgumentsStorage>::get();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use store
        // without checking it.
        ASSERT_NE(nullptr, store);
        setProperty(kInfoProperty, "");
        setProperty(kBypassProperty, "");
        // At level 3 debug lines are logged, at 2 they are not; PrintTest depends on the
        // difference.
        setProperty(kLevelProperty, "3");
    }
    void TearDown() override { Singleton<ArgumentsStorage>::release(); }

    // Not owned: the singleton holds the object, and the pointer dangles after TearDown.
    ArgumentsStorage* store = nullptr;
};

// Compares raw memory, so padding between fields has to be zero too, not just the named fields.
bool allZero(const void* memory, size_t size) {
    std::vector<unsigned char> zeros(size, 0);
    return memcmp(memory, zeros.data(), size) == 0;
}

// ---- the report ----

TEST_F(StoreTest, ClearedStoreRendersTheFixedReport) {
    std::string text = render(*store, false);
    EXPECT_EQ(kClearedReport, text);
    // Length without the terminating NUL. The sizes 557, 558 and 559 of ReportCopyTest lie around
    // this number and have to move with it.
    EXPECT_EQ(558u, text.size());
    EXPECT_EQ(21u, splitLines(text).size());
    // An all-zero store has no port line either.
    EXPECT_EQ(kClearedReport, render(*store, true));
}

// One change to a cleared store and the single report line it should alter.
struct FieldCase {
    const char* name;
    // A plain function pointer; the lambdas in the table convert to it because they capture
    // nothing.
    void (*set)(ArgumentsStorage&);
    int line;          // 1-based line of the report that changes; 0 when none does
    // Written without the line feed, which joinLines adds.
    const char* text;  // that line's text
};

// GoogleTest finds this by argument type and prints the case name in failure messages instead of
// the bytes of the struct.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

// Many values sit at the edge of their type, so a wrong sign or width in the format shows:
// UINT64_MAX has to print as 18446744073709551615, which a signed format would turn into -1.
const FieldCase kFieldCases[] = {
    {"SourceFrame",
     [](ArgumentsStorage& s) {
         // Filled in the order fd, addr, numBytes. The address prints in hex with 0x, the size in
         // decimal.
         s.src = {-1, 0x1000, 1000};
     },
     13, "src fd : -1, addr : 0x1000, numBytes : 1000"},
    {"DestinationFrame",
     [](ArgumentsStorage& s) {
         s.dst = {42, 0xdeadbeef00, UINT64_MAX};
     },
     14, "dst fd : 42, addr : 0xdeadbeef00, numBytes : 18446744073709551615"},
    {"GainmapPrintsNoDescriptor",
     [](ArgumentsStorage& s) {
         // The descriptor is set to -1, yet the expected line has no fd part, unlike those of src
         // and dst.
         s.xtalk_gainmap = {-1, 0x7f00abcdef12, 6266880};
     },
     12, "gainmap addr : 0x7f00abcdef12, numBytes : 6266880"},
    {"UserModeInDecimal", [](ArgumentsStorage& s) { s.user_mode = 257; }, 11, "user mode : 257"},
    {"UserModeNegative", [](ArgumentsStorage& s) { s.user_mode = INT32_MIN; }, 11,
     "user mode : -2147483648"},
    {"PedestalNegative", [](ArgumentsStorage& s) { s.pedestal = -64; }, 5, "pedestal : -64"},
    {"BayerOrder", [](ArgumentsStorage& s) { s.bayer_order = 3; }, 6, "bayer order : 3"},
    {"WhiteBalanceInIndexOrder",
     [](ArgumentsStorage& s) {
         // Four different values, so two swapped indexes could not pass unnoticed.
         s.wb_gain[0] = 1024;
         s.wb_gain[1] = -2;
         s.wb_gain[2] = 512;
         s.wb_gain[3] = INT32_MAX;
     },
     7, "WB gain GRBG : 1024, -2, 512, 2147483647"},
    {"ExposureGainsInIndexOrder",
     [](ArgumentsStorage& s) {
         s.ae_gain[0] = -1;
         s.ae_gain[1] = 0;
         s.ae_gain[2] = 7;
     },
     8, "AE Gain : -1, 0, 7"},
    {"AlgorithmType", [](ArgumentsStorage& s) { s.algorithm_type = -5; }, 9, "algorithm type : -5"},
    {"CameraNumber", [](ArgumentsStorage& s) { s.camera_number = -1; }, 10, "camera number : -1"},
    {"FullResolution",
     [](ArgumentsStorage& s) {
         s.full_width = UINT64_MAX;
         s.full_height = 6144;
     },
     3, "full resolution : 18446744073709551615 x 6144"},
    {"CurrResolution",
     [](ArgumentsStorage& s) {
         s.curr_width = 4096;
         s.curr_height = 3072;
     },
     4, "curr resolution : 4096 x 3072"},
    {"InitDone", [](ArgumentsStorage& s) { s.status[INIT_DONE] = true; }, 15,
     "status<INIT_DONE> : 1"},
    {"GainmapGenDone", [](ArgumentsStorage& s) { s.status[GAINMAP_GEN_DONE] = true; }, 16,
     "status<GAINMAP_GEN_DONE> : 1"},
    {"ParamSetDone", [](ArgumentsStorage& s) { s.status[PROCESS_PARAM_SET_DONE] = true; }, 17,
     "status<PROCESS_PARAM_SET_DONE> : 1"},
    {"GainSetDone", [](ArgumentsStorage& s) { s.status[PROCESS_GAIN_SET_DONE] = true; }, 18,
     "status<PROCESS_GAIN_SET_DONE> : 1"},
    {"ProcessDone", [](ArgumentsStorage& s) { s.status[PROCESS_DONE] = true; }, 19,
     "status<PROCESS_DONE> : 1"},
    {"DeinitDone", [](ArgumentsStorage& s) { s.status[DEINIT_DONE] = true; }, 20,
     "status<DEINIT_DONE> : 1"},
    {"FieldsOutsideTheReport",
     [](ArgumentsStorage& s) {
         // None of these assignments may alter the text, so the expected report is the cleared
         // one. A field that is added to the report later has to leave this case.
         s.image_width = 4000;
         s.image_height = 3000;
         s.crop_x = 5;
         s.crop_y = 6;
         s.crop_en = 1;
         s.gainmap_scale = 4;
         s.gainmap_result[0] = 9;
         s.eep = {-1, 0x2000, 16};
         s.ggc_gainmap = {-1, 0x3000, 32};
         // A cleared store already holds 0 here, so the src line keeps its text.
         s.src.fd = 0;
         s.xtalk_gainmap.fd = -1;
         s.xtc_type = 3;
         s.lib_param[1] = 8;
         s.setLibname("libremosaiclib.so");
     },
     0, ""},
};

class ReportFieldTest : public StoreTest, public ::testing::WithParamInterface<FieldCase> {};

// Comparing the whole report, not just the changed line, also catches a field that leaks into a
// second line.
TEST_P(ReportFieldTest, OnlyItsLineChanges) {
    const FieldCase& c = GetParam();
    c.set(*store);
    std::vector<std::string> expected = splitLines(kClearedReport);
    if (c.line != 0) expected[c.line - 1] = c.text;
    EXPECT_EQ(joinLines(expected), render(*store, false));
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Fields, ReportFieldTest, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct VerboseCase {
    const char* name;
    void (*set)(ArgumentsStorage&);
    // Expected lines in print order: by table, then by index. Elements that are zero have no line.
    std::vector<std::string> portLines;
};

void PrintTo(const VerboseCase& c, std::ostream* os) {
    *os << c.name;
}

const VerboseCase kVerboseCases[] = {
    {"OneElement", [](ArgumentsStorage& s) { s.port1[12] = 508; }, {"port1<12> : 508"}},
    {"TablesThenIndexesInOrder",
     [](ArgumentsStorage& s) {
         // Assigned roughly backwards, so the expected order can only come from how the report
         // walks the tables, not from the order of writing.
         s.port3[255] = -7;
         s.port2[128] = INT32_MIN;
         s.port1[12] = 508;
         s.port0[200] = 4;
         s.port0[0] = 1;
     },
     {"port0<0> : 1", "port0<200> : 4", "port1<12> : 508", "port2<128> : -2147483648",
      "port3<255> : -7"}},
};

class VerboseReportTest : public StoreTest, public ::testing::WithParamInterface<VerboseCase> {};

TEST_P(VerboseReportTest, PortLinesBetweenStatusAndEnd) {
    const VerboseCase& c = GetParam();
    c.set(*store);
    std::vector<std::string> expected = splitLines(kClearedReport);
    expected.insert(expected.end() - 1, c.portLines.begin(), c.portLines.end());
    EXPECT_EQ(joinLines(expected), render(*store, true));
    // The same filled store without the verbose flag shows no port line at all.
    EXPECT_EQ(kClearedReport, render(*store, false));
}

INSTANTIATE_TEST_SUITE_P(Ports, VerboseReportTest, ::testing::ValuesIn(kVerboseCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ReportCopyTest : public StoreTest, public ::testing::WithParamInterface<unsigned long> {};

// The size counts the terminating NUL, as with snprintf: size 100 leaves 99 characters of the
// report.
TEST_P(ReportCopyTest, CutAtSizeLessOneAndNothingBeyond) {
    const unsigned long size = GetParam();
    // Larger than the largest tested size, 4096, so there are bytes behind the limit to watch. '#'
    // does not occur in the report.
    std::vector<char> buffer(5000, '#');
    store->toString(buffer.data(), size, false);

    const std::string full = kClearedReport;
    // With size 0 not even a NUL may be written. The early return also keeps size - 1 below from
    // wrapping around.
    if (size == 0) {
        EXPECT_EQ(std::string(buffer.size(), '#'), std::string(buffer.begin(), buffer.end()));
        return;
    }
    // Size 1 keeps nothing, 558 keeps 557 characters, and 559 is the first that holds all 558.
    size_t kept = std::min<size_t>(size - 1, full.size());
    EXPECT_EQ(full.substr(0, kept), std::string(buffer.data(), kept));
    EXPECT_EQ('\0', buffer[kept]);
    // Starts at size, not behind the NUL: what lies between the two, as with size 4096, is left
    // open.
    for (size_t i = size; i < buffer.size(); i++) ASSERT_EQ('#', buffer[i]) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReportCopyTest,
                         ::testing::Values(0ul, 1ul, 2ul, 100ul, 557ul, 558ul, 559ul, 4096ul));

// ---- library name ----

class LibnameTest : public StoreTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(LibnameTest, StoresAtMost63Characters) {
    std::string name;
    // Letters in a cycle, so a shifted or wrongly cut name differs from the expected one.
    for (size_t i = 0; i < GetParam(); i++) name += static_cast<char>('a' + i % 26);
    // Leaves no NUL in the field, so the end of the stored name must have been written by
    // setLibname itself.
    memset(store->libname, 'Q', sizeof(store->libname));
    // A marker in another field, which has to survive names that are too long.
    store->xtc_type = 0x5a5a5a5a;

    store->setLibname(name.c_str());

    // For names of up to 63 characters substr returns the whole name; 64 and 70 lose their tail.
    EXPECT_EQ(name.substr(0, 63), std::string(store->libname));
    EXPECT_EQ(0x5a5a5a5a, store->xtc_type);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LibnameTest, ::testing::Values(0u, 17u, 63u, 64u, 70u));

TEST_F(StoreTest, LibraryNameStoredWhole) {
    store->setLibname("libremosaiclib.so");
    EXPECT_STREQ("libremosaiclib.so", store->libname);
}

// ---- bypass property ----

struct BypassCase {
    const char* name;
    const char* value;
    // user_mode before the call, given in hex where single bits matter.
    int32_t before;
    // The expected return value. A property that is unset or has no digits counts as 0 and is
    // accepted.
    bool ok;
    // For accepted values this is before OR value, otherwise before unchanged.
    int32_t after;
};

void PrintTo(const BypassCase& c, std::ostream* os) {
    *os << c.name;
}

// Leading digits count and the rest is ignored: "8xyz" on mode 1 gives 9. 511 is the largest value
// taken: ORed into 0x1000 it gives 0x11ff, while 512 is refused and leaves the mode at 1.
const BypassCase kBypassCases[] = {
    {"Unset", "", 1, true, 1},
    {"Zero", "0", 0x55, true, 0x55},
    {"Letters", "abc", 1, true, 1},
    {"NineLowBits", "511", 0, true, 0x1ff},
    {"OrKeepsHigherBits", "511", 0x1000, true, 0x11ff},
    {"AddsToConfiguredMode", "256", 1, true, 257},
    {"LeadingBlank", " 6", 1, true, 7},
    {"DigitsThenLetters", "8xyz", 1, true, 9},
    {"TooLarge", "512", 1, false, 1},
    {"Negative", "-1", 1, false, 1},
    {"IntMax", "2147483647", 1, false, 1},
};

class BypassTest : public StoreTest, public ::testing::WithParamInterface<BypassCase> {};

TEST_P(BypassTest, OrsValueInRange) {
    const BypassCase& c = GetParam();
    setProperty(kBypassProperty, c.value);
    store->user_mode = c.before;
    LogCapture capture;

    EXPECT_EQ(c.ok, store->updateProperty());
    EXPECT_EQ(c.after, store->user_mode);
    // A refused value is not logged; the return value is the only sign of it.
    EXPECT_TRUE(capture.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Values, BypassTest, ::testing::ValuesIn(kBypassCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, BypassReadAnewAtEveryCall) {
    store->user_mode = 1;
    setProperty(kBypassProperty, "4");
    EXPECT_TRUE(store->updateProperty());
    setProperty(kBypassProperty, "8");
    EXPECT_TRUE(store->updateProperty());
    EXPECT_EQ(1 | 4 | 8, store->user_mode);
    setProperty(kBypassProperty, "");
    EXPECT_TRUE(store->updateProperty());
    // Clearing the property takes no bits back, since values are only ORed in: 1, 4 and 8 stay
    // set.
    EXPECT_EQ(1 | 4 | 8, store->user_mode);
}

// ---- printing ----

struct PrintCase {
    const char* name;
    const char* info;
    const char* level;
    // The report was written to gStatusText, whether or not it was logged.
    bool rendered;
    // Both debug lines were logged, which needs a nonzero info value and a high enough level.
    bool logged;
};

void PrintTo(const PrintCase& c, std::ostream* os) {
    *os << c.name;
}

const PrintCase kPrintCases[] = {
    {"OneDebugOn", "1", "3", true, true},
    {"MinusOneDebugOn", "-1", "3", true, true},
    {"OneLevelUnset", "1", "", true, true},  // an unset level counts as 3
    {"OneDebugOff", "1", "2", true, false},
    {"MinusOneDebugOff", "-1", "2", true, false},
    {"DigitsThenLetters", "7x", "3", true, true},
    {"Zero", "0", "3", false, false},
    {"Unset", "", "3", false, false},
    {"Letters", "abc", "3", false, false},
};

class PrintTest : public StoreTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(PrintTest, RendersAndLogsOnRequest) {
    const PrintCase& c = GetParam();
    setProperty(kInfoProperty, c.info);
    setProperty(kLevelProperty, c.level);
    // Makes the report differ from a cleared one, so a fixed text could not pass.
    store->user_mode = 257;
    store->port1[12] = 508;  // must not show: the printed report is not verbose
    // Fills the whole buffer but for its NUL, so a run that renders nothing is seen to leave the
    // text alone.
    const std::string untouched(sizeof(gStatusText) - 1, 'Z');
    memcpy(gStatusText, untouched.c_str(), untouched.size() + 1);
    LogCapture capture;

    store->print("doProcess");

    std::vector<std::string> expectedLines = splitLines(kClearedReport);
    expectedLines[10] = "user mode : 257";
    const std::string report = joinLines(expectedLines);
    EXPECT_EQ(c.rendered ? report : untouched, std::string(gStatusText));

    const std::vector<LogLine>& lines = capture.lines();
    if (!c.logged) {
        EXPECT_TRUE(lines.empty());
        return;
    }
    // Fatal, because the loop below indexes both lines.
    ASSERT_EQ(2u, lines.size());
    // The caller's name comes first, then the whole report as a single message.
    const std::string messages[2] = {"<caller : doProcess>\n", report};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE("line " + std::to_string(i));
        EXPECT_EQ("RemosaicServer", lines[i].module);
        EXPECT_EQ("print", lines[i].function);
        EXPECT_EQ(ANDROID_LOG_DEBUG, lines[i].priority);
        EXPECT_EQ(messages[i], lines[i].message);
    }
}

INSTANTIATE_TEST_SUITE_P(Properties, PrintTest, ::testing::ValuesIn(kPrintCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- clearing ----

TEST_F(StoreTest, NewStoreIsZeroFilled) {
    EXPECT_TRUE(allZero(store, sizeof(*store)));
}

// Runs one body against init and cleanup, which binds both to the same result.
class ClearTest : public StoreTest, public ::testing::WithParamInterface<bool> {
  protected:
    void clear() { GetParam() ? store->init() : store->cleanup(); }
};

TEST_P(ClearTest, AfterFullConfigurationEqualsFreshStore) {
    store->full_width = 8160;
    store->full_height = 6144;
    store->curr_width = 4096;
    store->curr_height = 3072;
    // Takes no argument and works on the shared store, so the sizes have to be set before it.
    configure_lib0();
    // Proves that the configuration reached this store; otherwise there would be little to clear.
    ASSERT_EQ(1u, store->crop_en);
    store->src = {-1, 0x1000, 1000};
    store->dst = {-1, 0x2000, 1000};
    store->xtalk_gainmap = {-1, 0x3000, 6266880};
    // Clearing may only null these pointers. If it freed them, it would be handed the store's own
    // address here.
    store->idx_map = reinterpret_cast<uint8_t*>(store);
    store->port_params = reinterpret_cast<uint8_t*>(store);
    for (bool& flag : store->status) flag = true;
    store->wb_gain[1] = 1024;

    clear();
    EXPECT_TRUE(allZero(store, sizeof(*store)));
    // A cleared descriptor is 0, not the -1 that marks plain memory elsewhere in these tests.
    EXPECT_EQ(0, store->src.fd);
    EXPECT_EQ(kClearedReport, render(*store, true));

    // Every byte, not only the fields a run writes.
    memset(static_cast<void*>(store), 0xa5, sizeof(*store));
    // Every field holds 0xa5 bytes now, pointers included, so clearing cannot rely on what it
    // finds in the store.
    clear();
    EXPECT_TRUE(allZero(store, sizeof(*store)));
}

INSTANTIATE_TEST_SUITE_P(InitAndCleanup, ClearTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Init" : "Cleanup"; });

}  // namespace
