// Sensor configuration: table selection, quad50 tuning values, scalars and the crop rule.
#include "wrapper/lib_configurator.h"

#include <android/log.h>
#include <gtest/gtest.h>
#include <sys/system_properties.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "libs/configure_quad50.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "wrapper/arguments_storage.h"
#include "wrapper/singleton.h"

using namespace remosaic;
using remosaic_test::LogCapture;
using remosaic_test::LogLine;
using remosaic_test::setProperty;

namespace {

// The quad50 tuning values as items "a:v" (entry a) and "a-b:v" (entries a to b).
const char kPort0Items[] =
    "64:960 65:1 69:80 129:48 130:64 131:2 132:3 133:20 135:16 136:0 137:7 138-139:4 140:2 141:1 "
    "142:2 143:1 144:2 145-149:1 150:0 151:7 152:2 153:547 154-156:955 157-159:954 160:1 161:256 "
    "162:410 163:-16 164-167:1 168-169:16 170:4 171-172:16 173:1 174:5 175:13 176:9 177:0 178:6 "
    "179:8 180:14 181:1 182:11 183:16 184:32 185:64 186:128 187:256 200:4";
// An entry listed with 0 is not the same as one left out: over a background of 0x7777, entry 9 has
// to become 0, while entry 119, which is not named, keeps 0x7777.
const char kPort1Items[] =
    "5-8:1 9:0 10:1020 11:1 12:508 13:382 14:4 15-16:16 17-19:4 20:1 21-22:0 23:5 24:6 25:1 26:9 "
    "27:14 28:1 29:13 30:8 31-36:0 37:1 38-44:0 45:20 46:1 47:3 48:1 49:120 50:1 51:100 52:30 "
    "53:50 54:250 55:15 56:50 57:40 58:3 59-60:20 61-62:30 63:20 64:10 65-66:35 67:70 68:90 69:1 "
    "70:10 71-72:35 73:70 74:90 75:1 76:0 77:1 78:80 79:4 80:70 81:0 82:512 83:1 84:0 85:120 "
    "86:130 87-89:0 90:1023 91:0 92:1023 93-97:20 98-102:200 103:0 104:4095 105:50 106-107:0 "
    "108:64 109:128 110:100 111:4 112-113:1 114:20 115:100 116-118:200 120:1 121:35 122-123:50 "
    "124:60 125:70 126:10 127-128:35 129:70 130:90 131:1 132-141:80 142:2";
// Adjacent literals join into one string, so every piece but the last must end in a space. Without
// it, 36:30 and 37:4 would merge, entry 36 would read as 3037 and entry 37 would be lost.
const char kPort2Items[] =
    "2-3:6 10:8 21:0 22-23:1721 24-25:2910 26:18785 27:37910 30:1 31:4 32:6 33:9 34:13 35:20 36:30 "
    "37:4 38:6 39:9 40:13 41:20 42:30 43:4 44:6 45:9 46:13 47:20 48:30 49-56:4121 57-64:4096";

using Table = std::array<int, 256>;

// The table those items give over `background`; `listed` counts the entries they name.
Table tableOf(const char* items, int background, int* listed) {
    Table table;
    table.fill(background);
    *listed = 0;
    std::istringstream in(items);
    std::string item;
    while (in >> item) {
        size_t colon = item.find(':');
        std::string range = item.substr(0, colon);
        int value = atoi(item.c_str() + colon + 1);
        // The dash is looked for in the part before the colon, since a value may be negative, as
        // in 163:-16.
        size_t dash = range.find('-');
        int first = atoi(range.c_str());
        // atoi stops at the first character that cannot belong to the number, so 138-139:4 gives
        // first 138, last 139 and value 4, and adds 2 to the count.
        int last = dash == std::string::npos ? first : atoi(range.c_str() + dash + 1);
        for (int i = first; i <= last; i++) {
            // operator[] does not check the index, so the item strings must stay within 0 to 255.
            // An entry named twice would be counted twice.
            table[i] = value;
            (*listed)++;
        }
    }
    return table;
}

struct Expected {
    Table port0, port1, port2;
};

// The counts guard the item strings themselves: a dropped, doubled or merged item changes the
// number of listed entries and fails here. They have to be updated together with the strings.
Expected expectedTables(int background) {
    Expected e;
    int listed = 0;
    e.port0 = tableOf(kPort0Items, background, &listed);
    EXPECT_EQ(62, listed);
    e.port1 = tableOf(kPort1Items, background, &listed);
    EXPECT_EQ(137, listed);
    e.port2 = tableOf(kPort2Items, background, &listed);
    EXPECT_EQ(45, listed);
    return e;
}

void expectTable(const Table& expected, const Array<int, 256>& actual, const char* name) {
    for (unsigned long i = 0; i < 256; i++) {
        EXPECT_EQ(expected[i], actual[i]) << name << "[" << i << "]";
    }
}

class ConfigureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Released before get, so that a storage filled by an earlier test is not carried over;
        // EntriesTheServerReads relies on unlisted entries starting at 0.
        Singleton<ArgumentsStorage>::release();
        store = Singleton<ArgumentsStorage>::get();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use store
        // without checking it.
        ASSERT_NE(nullptr, store);
        setProperty("vendor.remosaic.debug.loglevel", "3");
    }
    void TearDown() override { Singleton<ArgumentsStorage>::release(); }

    // What init stores before the configuration runs.
    void setSizes(uint64_t width, uint64_t height) {
        store->full_width = 8160;
        store->full_height = 6144;
        store->curr_width = width;
        store->curr_height = height;
    }

    ArgumentsStorage* store = nullptr;
};

// ---- tuning values and scalars ----

class TuningTableTest : public ConfigureTest, public ::testing::WithParamInterface<int> {};

TEST_P(TuningTableTest, ListedEntriesWrittenOthersKept) {
    const int background = GetParam();
    for (Array<int, 256>* port : {&store->port0, &store->port1, &store->port2, &store->port3}) {
        for (unsigned long i = 0; i < port->size(); i++) (*port)[i] = background;
    }
    setSizes(8160, 6144);

    configure_lib0();

    Expected e = expectedTables(background);
    expectTable(e.port0, store->port0, "port0");
    expectTable(e.port1, store->port1, "port1");
    expectTable(e.port2, store->port2, "port2");
    Table untouched;
    untouched.fill(background);
    expectTable(untouched, store->port3, "port3");
}

// Two backgrounds are needed: over 0 a forgotten write of a listed 0 would go unseen, and over
// 0x7777 it stands out.
INSTANTIATE_TEST_SUITE_P(Backgrounds, TuningTableTest, ::testing::Values(0, 0x7777));

TEST_F(ConfigureTest, EntriesTheServerReads) {
    setSizes(8160, 6144);
    configure_lib0();
    EXPECT_EQ(-16, store->port0[163]);
    // Entries 119, 200, 210 and 211 of port1 are in no item, so their 0 comes from the new storage
    // and not from configure_lib0.
    EXPECT_EQ(0, store->port1[119]);
    EXPECT_EQ(0, store->port1[200]);
    EXPECT_EQ(0, store->port1[210]);
    EXPECT_EQ(0, store->port1[211]);
    EXPECT_EQ(4, store->port0[200]);
    const int p0[] = {48, 64, 2, 3, 20};
    for (int i = 0; i < 5; i++) EXPECT_EQ(p0[i], store->port0[129 + i]);
    EXPECT_EQ(2, store->port0[142]);
    EXPECT_EQ(508, store->port1[12]);
    EXPECT_EQ(382, store->port1[13]);
    EXPECT_EQ(4, store->port1[14]);
    for (unsigned long i = 0; i < 256; i++) EXPECT_EQ(0, store->port3[i]) << i;
}

TEST_F(ConfigureTest, WritesScalarsAndNothingElse) {
    memset(static_cast<void*>(store), 0xa5, sizeof(*store));
    // Set after the fill, which would otherwise overwrite the sizes that the crop rule works from.
    // With the full frame there is no crop, so the crop fields must keep their 0xa5 bytes too.
    setSizes(8160, 6144);
    ArgumentsStorage expected;
    // memcpy carries padding bytes along, which an assignment need not do; the memcmp at the end
    // compares padding too.
    memcpy(static_cast<void*>(&expected), store, sizeof(expected));

    configure_lib0();

    EXPECT_STREQ("libremosaiclib.so", store->libname);
    EXPECT_EQ(1, store->user_mode);
    EXPECT_EQ(0, store->algorithm_type);
    EXPECT_EQ(0, store->lib_param[0]);
    EXPECT_EQ(4, store->gainmap_scale);
    EXPECT_EQ(expected.lib_param[1], store->lib_param[1]);
    EXPECT_EQ(expected.lib_param[2], store->lib_param[2]);

    // Everything but these fields keeps its bytes.
    Expected e = expectedTables(static_cast<int>(0xa5a5a5a5));
    // The tables were built over 0xa5a5a5a5, the int that four 0xa5 bytes make, so their unlisted
    // entries match the fill byte for byte.
    memcpy(expected.port0.data(), e.port0.data(), sizeof(e.port0));
    memcpy(expected.port1.data(), e.port1.data(), sizeof(e.port1));
    memcpy(expected.port2.data(), e.port2.data(), sizeof(e.port2));
    // The whole array is taken from the store, so the bytes behind the terminator do not count in
    // the comparison; the string itself has been checked above.
    memcpy(expected.libname, store->libname, sizeof(expected.libname));
    expected.user_mode = 1;
    expected.algorithm_type = 0;
    expected.lib_param[0] = 0;
    expected.gainmap_scale = 4;
    EXPECT_EQ(0, memcmp(&expected, store, sizeof(expected)));
}

TEST_F(ConfigureTest, VerboseReportCarriesEveryTuningValue) {
    setSizes(8160, 6144);
    configure_lib0();
    std::vector<char> buffer(8192, '\0');  // the parameter dump's buffer
    store->toString(buffer.data(), buffer.size(), true);

    std::vector<std::string> lines;
    std::istringstream in(buffer.data());
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    Expected e = expectedTables(0);
    std::vector<std::string> portLines;
    const std::pair<const char*, const Table*> tables[] = {
        {"port0", &e.port0}, {"port1", &e.port1}, {"port2", &e.port2}};
    for (const auto& table : tables) {
        for (int i = 0; i < 256; i++) {
            int v = (*table.second)[i];
            // Zero entries have no line in the report, which is why the counts below are smaller
            // than the listed ones: 62 - 3 = 59 for port0, 137 - 26 = 111 for port1 and 45 - 1 =
            // 44 for port2.
            if (v != 0)
                portLines.push_back(table.first + ("<" + std::to_string(i) + "> : ") +
                                    std::to_string(v));
        }
    }
    EXPECT_EQ(59u + 111u + 44u, portLines.size());
    // Twenty lines precede the port values and one closes the report, so 21 + 214 = 235 are
    // expected. Asserted, because the checks below index into lines.
    ASSERT_EQ(21u + portLines.size(), lines.size());
    EXPECT_EQ("full resolution : 8160 x 6144", lines[2]);
    EXPECT_EQ("user mode : 1", lines[10]);
    EXPECT_EQ("status<DEINIT_DONE> : 0", lines[19]);
    EXPECT_EQ(portLines, std::vector<std::string>(lines.begin() + 20, lines.end() - 1));
    EXPECT_EQ("***********Remosaic Info End***********", lines.back());
    // Entry 163 is the 37th listed in port0; entries 136 and 150 before it are 0 and not printed,
    // so it comes 35th, at offset 34.
    EXPECT_EQ("port0<163> : -16", lines[20 + 34]);
    EXPECT_EQ("port2<64> : 4096", lines[lines.size() - 2]);
}

// ---- crop rule ----

struct Crop {
    uint32_t en, x, y;
};

// A smaller frame is centred: 4096x3072 in 8160x6144 gives x (8160 - 4096) / 2 = 2032 and y (6144
// - 3072) / 2 = 1536. The size 4080x3072 has x 2048, although its exact centre is 2040. Sizes that
// are refused, such as 4080x3000 or 8192x6144, leave the window as it was.
struct CropCase {
    const char* name;
    uint64_t width, height;
    // The first value is a window left by an earlier configuration. The full frame keeps it, even
    // when en is 1, while an accepted crop replaces it.
    Crop before, after;
    std::vector<std::pair<int, std::string>> cropLines;  // priority and message
};

void PrintTo(const CropCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr int kE = ANDROID_LOG_ERROR;
constexpr int kI = ANDROID_LOG_INFO;

// clang-format off
const CropCase kCropCases[] = {
    {"Full", 8160, 6144, {0, 0, 0}, {0, 0, 0}, {}},
    {"FullKeepsEarlierWindow", 8160, 6144, {1, 7, 9}, {1, 7, 9}, {}},
    {"Centred4096x3072", 4096, 3072, {0, 0, 0}, {1, 2032, 1536},
     {{kI, "sensor crop configure (w:4096, h:3072, en:1, x:2032, y:1536)"}}},
    {"CentredReplacesEarlierWindow", 4096, 3072, {1, 7, 9}, {1, 2032, 1536},
     {{kI, "sensor crop configure (w:4096, h:3072, en:1, x:2032, y:1536)"}}},
    {"FullWidth8160x6112", 8160, 6112, {0, 0, 0}, {1, 0, 16},
     {{kI, "sensor crop configure (w:8160, h:6112, en:1, x:0, y:16)"}}},
    {"FullHeight4096x6144", 4096, 6144, {0, 0, 0}, {1, 2032, 0},
     {{kI, "sensor crop configure (w:4096, h:6144, en:1, x:2032, y:0)"}}},
    {"Fixed8160x6120", 8160, 6120, {0, 0, 0}, {1, 0, 12},
     {{kI, "sensor crop configure (w:8160, h:6120, en:1, x:0, y:12)"}}},
    {"Fixed4080x3072", 4080, 3072, {0, 0, 0}, {1, 2048, 1536},
     {{kI, "sensor crop configure (w:4080, h:3072, en:1, x:2048, y:1536)"}}},
    {"Unsupported4080x3000", 4080, 3000, {0, 0, 0}, {0, 0, 0},
     {{kE, "unsupported crop resolution!! (w:4080,h:3000)"},
      {kI, "sensor crop configure (w:4080, h:3000, en:0, x:0, y:0)"}}},
    {"UnsupportedKeepsEarlierWindow", 4080, 3000, {1, 7, 9}, {1, 7, 9},
     {{kE, "unsupported crop resolution!! (w:4080,h:3000)"},
      {kI, "sensor crop configure (w:4080, h:3000, en:1, x:7, y:9)"}}},
    // Larger than the full frame: refused, not wrapped into an offset.
    {"WiderThanFull", 8192, 6144, {0, 0, 0}, {0, 0, 0},
     {{kE, "unsupported crop resolution!! (w:8192,h:6144)"},
      {kI, "sensor crop configure (w:8192, h:6144, en:0, x:0, y:0)"}}},
    {"TallerThanFull", 8160, 6176, {0, 0, 0}, {0, 0, 0},
     {{kE, "unsupported crop resolution!! (w:8160,h:6176)"},
      {kI, "sensor crop configure (w:8160, h:6176, en:0, x:0, y:0)"}}},
};
// clang-format on

class CropTest : public ConfigureTest, public ::testing::WithParamInterface<CropCase> {};

TEST_P(CropTest, WindowAndLogLines) {
    const CropCase& c = GetParam();
    setSizes(c.width, c.height);
    store->crop_en = c.before.en;
    store->crop_x = c.before.x;
    store->crop_y = c.before.y;
    LogCapture capture;

    configure_lib0();

    EXPECT_EQ(c.after.en, store->crop_en);
    EXPECT_EQ(c.after.x, store->crop_x);
    EXPECT_EQ(c.after.y, store->crop_y);

    // The quad50 line comes first for each size. The full frame adds nothing to it, an accepted
    // crop adds one info line, and a refused one adds an error followed by the info line with the
    // unchanged window.
    std::vector<std::pair<int, std::string>> expected = {{kI, "quad50 cpu packed configure()"}};
    expected.insert(expected.end(), c.cropLines.begin(), c.cropLines.end());
    const std::vector<LogLine>& lines = capture.lines();
    ASSERT_EQ(expected.size(), lines.size());
    EXPECT_EQ("configure_quad50", lines[0].function);
    for (size_t i = 0; i < lines.size(); i++) {
        SCOPED_TRACE("line " + std::to_string(i));
        EXPECT_EQ("RemosaicLib", lines[i].module);
        EXPECT_EQ(expected[i].first, lines[i].priority);
        EXPECT_EQ(expected[i].second, lines[i].message);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CropTest, ::testing::ValuesIn(kCropCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- selection ----

struct BindCase {
    const char* name;
    // Bound in this order before a single configure call, and the last one decides: 0 then 1
    // configures nothing, 1 then 0 runs quad50.
    std::vector<int> binds;
    bool configured;
};

void PrintTo(const BindCase& c, std::ostream* os) {
    *os << c.name;
}

// Index 0 is the quad50 entry, 1 an entry with nothing to run and 2 the first index outside the
// table. A bad index is not simply ignored: binding 2 after 0 must drop the earlier selection.
const BindCase kBindCases[] = {
    {"NeverBound", {}, false},
    {"EmptyEntry", {1}, false},
    {"PastTheTable", {2}, false},
    {"Negative", {-1}, false},
    {"IntMin", {INT_MIN}, false},
    {"IntMax", {INT_MAX}, false},
    {"Quad50", {0}, true},
    {"Quad50ThenEmpty", {0, 1}, false},
    {"Quad50ThenOutside", {0, 2}, false},
    {"EmptyThenQuad50", {1, 0}, true},
};

class BindTest : public ConfigureTest, public ::testing::WithParamInterface<BindCase> {};

TEST_P(BindTest, ConfigureRunsOnlyTheSelectedEntry) {
    const BindCase& c = GetParam();
    memset(static_cast<void*>(store), 0xa5, sizeof(*store));
    setSizes(8160, 6144);
    ArgumentsStorage before;
    memcpy(static_cast<void*>(&before), store, sizeof(before));
    LibConfigurator configurator{};  // zero-filled, as the server holds it
    for (int index : c.binds) configurator.bind(index);
    LogCapture capture;

    configurator.configure();

    if (c.configured) {
        EXPECT_STREQ("libremosaiclib.so", store->libname);
        EXPECT_EQ(1, capture.count("quad50 cpu packed configure()"));
    } else {
        // With nothing selected, no byte of the storage may change and no line is logged, not even
        // an error for an index outside the table.
        EXPECT_EQ(0, memcmp(&before, store, sizeof(before)));
        EXPECT_TRUE(capture.lines().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Indexes, BindTest, ::testing::ValuesIn(kBindCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
