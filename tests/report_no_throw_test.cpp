// The status report of a frame, logged and dumped, needs no allocation that can throw.
#include <android/log.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "remosaic.h"
#include "server_fixture.h"
#include "support/alloc_hooks.h"
#include "support/test_env.h"
#include "wrapper/arguments_storage.h"
#include "wrapper/server_dump.h"
#include "wrapper/singleton.h"

using namespace remosaic_test;
using remosaic::ArgumentsStorage;
using remosaic::Dump;
using remosaic::Singleton;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr uint64_t kFrameBytes = uint64_t{kWidth} * kHeight * 5 / 4;
const int16_t kWbGains[4] = {1100, 1024, 1030, 1500};  // R, Gr, Gb, B
const int16_t kAeGains[3] = {256, 128, 2};

// Log lines kept in storage set aside beforehand, so that capturing allocates nothing while
// every throwing allocation fails.
struct FixedCapture {
    static constexpr int kLines = 64;
    static constexpr size_t kLineBytes = 4096;
    int priorities[kLines];
    char lines[kLines][kLineBytes];
    int count;
};

FixedCapture gCapture;

void captureLine(const struct __android_logger_data* data, const char* message) {
    if (gCapture.count < FixedCapture::kLines && message != nullptr) {
        gCapture.priorities[gCapture.count] = data->priority;
        snprintf(gCapture.lines[gCapture.count], FixedCapture::kLineBytes, "%s", message);
    }
    gCapture.count++;
}

// A frame's two report lines and its parameter dump.
struct FrameReport {
    std::vector<std::string> lines;  // the caller line and the report, whole as logged
    std::vector<int> priorities;
    std::string dumpName;  // after "HHh_MMm_SSs_"
    std::string dump;
};

class ReportNoThrowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setKnownDebugProperties();
        setProperty("vendor.remosaic.debug.info", "1");
        setProperty("vendor.remosaic.debug.dump", "2");
        mSavedDirPath = Dump::mDirPath;
        __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
        __android_log_set_logger(captureLine);

        std::vector<uint8_t> eeprom(8006, 0x21);
        ASSERT_EQ(0, remosaic_init(kWidth, kHeight, 0, 64));
        ASSERT_EQ(0, remosaic_gainmap_gen(eeprom.data(), eeprom.size()));
    }

    void TearDown() override {
        failThrowingNew(false);
        remosaic_deinit();
        __android_log_set_logger(__android_log_stderr_logger);
        Dump::mDirPath = mSavedDirPath;
    }

    // Gains, then a frame whose dump goes to a directory of its own; with `failing`, every
    // throwing allocation fails during the frame's call.
    FrameReport runFrame(bool failing) {
        FrameReport report;
        std::string dir = makeTempDir("report");
        Dump::mDirPath = dir.c_str();
        EXPECT_EQ(0, remosaic_process_param_set(kWbGains));
        EXPECT_EQ(0, remosaic_process_gain_set(kAeGains));

        gCapture.count = 0;
        resetAllocationCount();
        failThrowingNew(failing);
        int result = -1;
        bool threw = false;
        try {
            result = remosaic_process(mSrc.data(), mSrc.size(), mDst.data(), mDst.size());
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        failThrowingNew(false);
        long throwing = throwingNewCount();

        EXPECT_FALSE(threw) << "std::bad_alloc came out of remosaic_process";
        EXPECT_EQ(0, result);
        EXPECT_EQ(0, throwing) << "throwing allocations attempted by the frame";
        EXPECT_LE(gCapture.count, FixedCapture::kLines);
        for (int i = 0; i + 1 < gCapture.count && i + 1 < FixedCapture::kLines; i++) {
            if (strstr(gCapture.lines[i], "<caller : doProcess>\n") == nullptr) continue;
            for (int j = i; j < i + 2; j++) {
                report.lines.push_back(gCapture.lines[j]);
                report.priorities.push_back(gCapture.priorities[j]);
            }
            break;
        }
        std::vector<std::string> names = listDir(dir);
        EXPECT_EQ(1u, names.size());
        if (!names.empty() && names[0].size() > 12) {
            report.dumpName = names[0].substr(12);
            std::vector<uint8_t> bytes = readFile(dir + "/" + names[0]);
            report.dump.assign(bytes.begin(), bytes.end());
        }
        Dump::mDirPath = mSavedDirPath;
        return report;
    }

    // The report of the frame in flight: every request done, the gains as the record orders
    // them, the configured quad50 values.
    std::string expectedReport() const {
        const ArgumentsStorage* store = Singleton<ArgumentsStorage>::mInst;
        uint64_t gainmap = store != nullptr ? store->xtalk_gainmap.addr : 0;
        char text[2048];
        snprintf(text, sizeof(text),
                 "Remosaic Status Information\n"
                 "***********Remosaic Info Start***********\n"
                 "full resolution : 8160 x 6144\n"
                 "curr resolution : 64 x 32\n"
                 "pedestal : 64\n"
                 "bayer order : 2\n"
                 "WB gain GRBG : 1024, 1100, 1500, 1030\n"
                 "AE Gain : 256, 128, 2\n"
                 "algorithm type : 0\n"
                 "camera number : 0\n"
                 "user mode : 1\n"
                 "gainmap addr : 0x%llx, numBytes : 6266880\n"
                 "src fd : -1, addr : %p, numBytes : %llu\n"
                 "dst fd : -1, addr : %p, numBytes : %llu\n"
                 "status<INIT_DONE> : 1\n"
                 "status<GAINMAP_GEN_DONE> : 1\n"
                 "status<PROCESS_PARAM_SET_DONE> : 1\n"
                 "status<PROCESS_GAIN_SET_DONE> : 1\n"
                 "status<PROCESS_DONE> : 1\n"
                 "status<DEINIT_DONE> : 0\n"
                 "***********Remosaic Info End***********\n",
                 static_cast<unsigned long long>(gainmap), static_cast<const void*>(mSrc.data()),
                 static_cast<unsigned long long>(mSrc.size()),
                 static_cast<const void*>(mDst.data()),
                 static_cast<unsigned long long>(mDst.size()));
        return text;
    }

    std::vector<uint8_t> mSrc = std::vector<uint8_t>(kFrameBytes, 0x35);
    std::vector<uint8_t> mDst = std::vector<uint8_t>(kFrameBytes, 0);
    const char* mSavedDirPath = nullptr;
};

TEST_F(ReportNoThrowTest, FailingThrowingAllocationsChangeNothingOfTheReport) {
    FrameReport normal = runFrame(false);
    FrameReport failing = runFrame(true);

    // The normal frame shows the known report, logged at debug level by the server.
    ASSERT_EQ(2u, normal.lines.size());
    const std::string prefix = "(RemosaicServer) <print:";
    for (const std::string& line : normal.lines) EXPECT_EQ(0u, line.rfind(prefix, 0)) << line;
    EXPECT_EQ(std::vector<int>(2, ANDROID_LOG_DEBUG), normal.priorities);
    const std::string& caller = normal.lines[0];
    const std::string& report = normal.lines[1];
    EXPECT_EQ("<caller : doProcess>\n", caller.substr(caller.find("> ") + 2));
    EXPECT_EQ(expectedReport(), report.substr(report.find("> ") + 2));

    // The dump holds the same report with the tuning tables before its last line.
    std::string shown = expectedReport();
    const std::string end = "***********Remosaic Info End***********\n";
    std::string head = shown.substr(0, shown.size() - end.size());
    EXPECT_EQ("parameter_64x32.txt", normal.dumpName);
    ASSERT_GT(normal.dump.size(), shown.size() + 1);
    EXPECT_EQ(head, normal.dump.substr(0, head.size()));
    EXPECT_EQ(0u, normal.dump.compare(head.size(), 5, "port0"));
    EXPECT_EQ(end + "\n", normal.dump.substr(normal.dump.size() - end.size() - 1));

    // Byte for byte the same when nothing can be had from a throwing allocation.
    EXPECT_EQ(normal.lines, failing.lines);
    EXPECT_EQ(normal.priorities, failing.priorities);
    EXPECT_EQ(normal.dumpName, failing.dumpName);
    EXPECT_EQ(normal.dump, failing.dump);
}

// The switch reaches the throwing forms and spares the non-throwing ones, so the test above
// would see a report that still used the heap.
TEST_F(ReportNoThrowTest, SwitchFailsOnlyTheThrowingForms) {
    resetAllocationCount();
    failThrowingNew(true);
    bool threw = false;
    try {
        ::operator delete(::operator new(100));
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    uint8_t* block = new (std::nothrow) uint8_t[64];
    failThrowingNew(false);
    EXPECT_TRUE(threw);
    EXPECT_NE(nullptr, block);
    delete[] block;
    EXPECT_EQ(1, throwingNewCount());
}

}  // namespace
