// Debug dumps: the dump property, file names, file contents and the dump directory.
#include "wrapper/server_dump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "server_fixture.h"
#include "wrapper/arguments_storage.h"
#include "wrapper/singleton.h"

using namespace remosaic;
using namespace remosaic_test;

namespace {

// How each dump index names its file and what it holds.
struct Kind {
    int index;
    int bit;                               // enabling bit of the dump property; 0 for none
    const char* stem;                      // the name after "HHh_MMm_SSs_"
    BufferInfo ArgumentsStorage::*buffer;  // null for the text dumps
};

// Table order matters: SetUp fills mBytes[i] for kKinds[i], and the content test looks buffers up
// by the same position. The sizes in the names are those SetUp stores: image_width x image_height
// in most of them, curr_width x curr_height for the output, and none at all in some.
const Kind kKinds[] = {
    {DUMP_EEP, 4, "remosaic_dump_eep.dat", &ArgumentsStorage::eep},
    {DUMP_SENSOR_EEP, 4, "remosaic_dump_sensor_eep.dat", &ArgumentsStorage::sensor_eep},
    {DUMP_PD_EEP, 4, "remosaic_dump_pd_eep.dat", &ArgumentsStorage::pd_eep},
    {DUMP_XTALK_GAINMAP, 8, "remosaic_dump_xtalk_gainmap_4000x3000.raw",
     &ArgumentsStorage::xtalk_gainmap},
    {DUMP_SXTALK_GAINMAP, 8, "remosaic_dump_sxtalk_gainmap.raw", &ArgumentsStorage::sxtalk_gainmap},
    {DUMP_PDXTALK_GAINMAP, 8, "remosaic_dump_pdxtalk_gainmap.raw",
     &ArgumentsStorage::pdxtalk_gainmap},
    {DUMP_GGC_EEP, 4, "remosaic_dump_ggc_eep.dat", &ArgumentsStorage::ggc_eep},
    {DUMP_GGC_GAINMAP, 8, "remosaic_dump_ggc_gainmap.raw", &ArgumentsStorage::ggc_gainmap},
    {DUMP_INPUT, 1, "remosaic_input_4000x3000.raw", &ArgumentsStorage::src},
    {DUMP_OUTPUT, 1, "remosaic_output_2016x1504.raw", &ArgumentsStorage::dst},
    {DUMP_PARAMETER, 2, "parameter_4000x3000.txt", nullptr},
    {DUMP_PARAMETER_EXCEPTION, 0, "parameter_exception_4000x3000.txt", nullptr},
};

const char* kDumpProperty = "vendor.remosaic.debug.dump";

// The "HHh_MMm_SSs_" prefixes of the local times from `from` to now.
std::set<std::string> timePrefixes(time_t from) {
    std::set<std::string> prefixes;
    // One prefix for each second of the span, since a dump may fall in any of them. A run from
    // 10:59:59 to 11:00:00 gives "10h_59m_59s_" and "11h_00m_00s_".
    for (time_t t = from; t <= time(nullptr); t++) {
        struct tm local;
        localtime_r(&t, &local);
        char text[32];
        snprintf(text, sizeof(text), "%02dh_%02dm_%02ds_", local.tm_hour, local.tm_min,
                 local.tm_sec);
        prefixes.insert(text);
    }
    return prefixes;
}

// The stem of a dump file name, after checking its time prefix.
std::string stemOf(const std::string& name, const std::set<std::string>& prefixes) {
    // The prefix is three groups of four characters. For a shorter name, substr returns the whole
    // name, so the call below yields an empty stem instead of throwing.
    std::string prefix = name.substr(0, 12);
    EXPECT_EQ(1u, prefixes.count(prefix)) << name;
    return name.substr(prefix.size());
}

// Fills the shared ArgumentsStorage with recognizable values and points Dump at a directory under
// a fresh temporary root, so each test can call Dump::dump and inspect the files it finds there.
class ServerDumpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setProperty("vendor.remosaic.debug.loglevel", "3");
        setProperty("vendor.remosaic.debug.info", "0");
        mStore = Singleton<ArgumentsStorage>::get();
        ASSERT_NE(nullptr, mStore);
        // Three different sizes, so a file name built from the wrong pair can't match its stem in
        // kKinds.
        mStore->image_width = 4000;
        mStore->image_height = 3000;
        mStore->curr_width = 2016;
        mStore->curr_height = 1504;
        mStore->full_width = 8160;
        mStore->full_height = 6144;
        // The content test looks for these two table entries by value in the verbose report.
        mStore->port1[12] = 508;
        mStore->port0[129] = -48;
        mStore->status[INIT_DONE] = true;
        // Each buffer of its own size and contents.
        mBytes.resize(sizeof(kKinds) / sizeof(kKinds[0]));
        for (size_t i = 0; i < mBytes.size(); i++) {
            // The text dumps have no buffer member, so their entries in mBytes stay empty.
            if (kKinds[i].buffer == nullptr) continue;
            // Sizes and first bytes differ by position: entry 0 has 100 bytes starting at 0, entry
            // 1 has 137 starting at 31. A dump that took the wrong buffer would therefore differ.
            mBytes[i].resize(100 + 37 * i);
            for (size_t j = 0; j < mBytes[i].size(); j++) {
                mBytes[i][j] = static_cast<uint8_t>(i * 31 + j);
            }
            // The record holds only an address into mBytes, so these vectors must not be resized
            // while a test runs.
            mStore->*kKinds[i].buffer = {-1, reinterpret_cast<uint64_t>(mBytes[i].data()),
                                         mBytes[i].size()};
        }
        mRoot = makeTempDir("server");
        // Only the root exists at this point. The camera directory is left for the dump to make,
        // which lets tests check whether it was made.
        mDir = mRoot + "/camera";
        mSavedDirPath = Dump::mDirPath;
        Dump::mDirPath = mDir.c_str();
    }

    void TearDown() override {
        // mDirPath is a plain pointer into mDir's characters, so it has to be put back before the
        // fixture and its strings are destroyed.
        Dump::mDirPath = mSavedDirPath;
        Singleton<ArgumentsStorage>::release();
    }

    ArgumentsStorage* mStore = nullptr;
    std::vector<std::vector<uint8_t>> mBytes;
    std::string mRoot;
    std::string mDir;
    const char* mSavedDirPath = nullptr;
};

struct PropertyCase {
    const char* value;  // "" unsets
    bool result;
    int enabledBits;  // bits whose kinds are written; index 12 goes with every true result
};

// GoogleTest finds this overload by argument type and shows the property value for a failing case
// instead of the struct's raw bytes.
void PrintTo(const PropertyCase& c, std::ostream* out) {
    *out << '"' << c.value << '"';
}

class ServerDumpPropertyTest : public ServerDumpTest,
                               public ::testing::WithParamInterface<PropertyCase> {};

// Dumps every kind under one property value and compares the set of stems written. With "4", that
// is the four files of bit 4 plus the exception report, which has no bit.
TEST_P(ServerDumpPropertyTest, WritesTheKindsTheValueEnables) {
    const PropertyCase& c = GetParam();
    setProperty(kDumpProperty, c.value);
    LogCapture log;
    time_t start = time(nullptr);

    for (const Kind& kind : kKinds) {
        // The result tells whether the value was accepted, not whether a file was written: with
        // "0" a switched-off kind still returns true.
        EXPECT_EQ(c.result, Dump::dump(kind.index)) << "index " << kind.index;
    }

    std::set<std::string> expected;
    if (c.result) {
        for (const Kind& kind : kKinds) {
            if (kind.bit == 0 || (c.enabledBits & kind.bit) != 0) expected.insert(kind.stem);
        }
    }
    std::set<std::string> written;
    // Taken after the dumps, so that the range from start covers every second in which a file
    // could have been named.
    std::set<std::string> prefixes = timePrefixes(start);
    for (const std::string& name : listDir(mDir)) written.insert(stemOf(name, prefixes));
    EXPECT_EQ(expected, written);

    if (!c.result) {
        struct stat info;
        EXPECT_NE(0, stat(mDir.c_str(), &info)) << "no directory step for a refused value";
        EXPECT_TRUE(log.lines().empty());
    }
}

// 16 and 17 mark the upper limit: 16 is accepted but enables none of the four bits, while 17 is
// refused. Unset and non-numeric values behave like 0.
INSTANTIATE_TEST_SUITE_P(Values, ServerDumpPropertyTest,
                         ::testing::Values(PropertyCase{"", true, 0}, PropertyCase{"15", true, 15},
                                           PropertyCase{"16", true, 0}, PropertyCase{"0", true, 0},
                                           PropertyCase{"abc", true, 0}, PropertyCase{"2", true, 2},
                                           PropertyCase{"1", true, 1}, PropertyCase{"4", true, 4},
                                           PropertyCase{"8", true, 8}, PropertyCase{"17", false, 0},
                                           PropertyCase{"-1", false, 0}));

TEST_F(ServerDumpTest, FilesHoldExactlyTheBufferOrTheVerboseReport) {
    // 15 is 1 + 2 + 4 + 8, so all twelve kinds are written.
    setProperty(kDumpProperty, "15");
    time_t start = time(nullptr);
    for (const Kind& kind : kKinds) ASSERT_TRUE(Dump::dump(kind.index));

    std::set<std::string> prefixes = timePrefixes(start);
    std::vector<std::string> names = listDir(mDir);
    ASSERT_EQ(12u, names.size());
    for (const std::string& name : names) {
        std::string stem = stemOf(name, prefixes);
        size_t i = 0;
        while (i < 12 && stem != kKinds[i].stem) i++;
        // The search ends at 12 for an unknown stem. Stopping here keeps kKinds and mBytes from
        // being indexed past their end.
        ASSERT_LT(i, 12u) << name;
        std::vector<uint8_t> content = readFile(mDir + "/" + name);
        if (kKinds[i].buffer != nullptr) {
            EXPECT_EQ(mBytes[i], content) << name;
        } else {
            std::string report = verboseReport(*mStore);
            // Comparing the file with verboseReport alone would also pass if both lacked the port
            // tables, so two known entries are looked for first.
            EXPECT_NE(std::string::npos, report.find("port1<12> : 508\n"));
            EXPECT_NE(std::string::npos, report.find("port0<129> : -48\n"));
            EXPECT_EQ(report, std::string(content.begin(), content.end())) << name;
        }
    }
}

TEST_F(ServerDumpTest, FileNameCarriesDirectoryTimeAndSize) {
    time_t start = time(nullptr);
    std::string input = Dump::getFileName(DUMP_INPUT, 4000, 3000);
    std::string sxtalk = Dump::getFileName(DUMP_SXTALK_GAINMAP, 4000, 3000);
    std::set<std::string> prefixes = timePrefixes(start);

    // mDirPath has no trailing slash, so getFileName has to add the separator itself.
    std::string dirPart = mDir + "/";
    ASSERT_EQ(dirPart, input.substr(0, dirPart.size()));
    EXPECT_EQ("remosaic_input_4000x3000.raw", stemOf(input.substr(dirPart.size()), prefixes));
    EXPECT_EQ("remosaic_dump_sxtalk_gainmap.raw", stemOf(sxtalk.substr(dirPart.size()), prefixes));
}

// Either half of the record is enough to skip the file: a zero address with a size, or a zero size
// with a valid address. Both still count as success.
TEST_F(ServerDumpTest, EmptyBufferRecordWritesNoFile) {
    setProperty(kDumpProperty, "4");
    mStore->eep.addr = 0;
    mStore->sensor_eep.numBytes = 0;
    EXPECT_TRUE(Dump::dump(DUMP_EEP));
    EXPECT_TRUE(Dump::dump(DUMP_SENSOR_EEP));
    EXPECT_TRUE(listDir(mDir).empty());
}

TEST_F(ServerDumpTest, SameNameIsReplaced) {
    setProperty(kDumpProperty, "4");
    // Shorter than the first dump's 100 bytes, so a file overwritten without being truncated would
    // keep 97 old bytes and fail the comparison.
    std::vector<uint8_t> shorter = {9, 8, 7};
    // Retry when the two dumps straddle a second.
    for (int attempt = 0; attempt < 3; attempt++) {
        // A directory per attempt keeps the two files of a straddled attempt out of the next
        // count.
        std::string dir = mRoot + "/replace" + std::to_string(attempt);
        Dump::mDirPath = dir.c_str();
        mStore->eep = {-1, reinterpret_cast<uint64_t>(mBytes[0].data()), mBytes[0].size()};
        ASSERT_TRUE(Dump::dump(DUMP_EEP));
        mStore->eep = {-1, reinterpret_cast<uint64_t>(shorter.data()), shorter.size()};
        ASSERT_TRUE(Dump::dump(DUMP_EEP));
        std::vector<std::string> names = listDir(dir);
        if (names.size() != 1) continue;
        EXPECT_EQ(shorter, readFile(dir + "/" + names[0]));
        Dump::mDirPath = mDir.c_str();
        return;
    }
    Dump::mDirPath = mDir.c_str();
    FAIL() << "no two dumps within one second";
}

TEST_F(ServerDumpTest, MissingDirectoryIsMadeWithMode0700) {
    setProperty(kDumpProperty, "");
    // This kind is written whatever bits are set, so it reaches the directory step even with the
    // property unset.
    ASSERT_TRUE(Dump::dump(DUMP_PARAMETER_EXCEPTION));
    struct stat info;
    ASSERT_EQ(0, stat(mDir.c_str(), &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask drops the file type bits and leaves the permissions. A usual umask such as 022
    // takes nothing from 0700.
    EXPECT_EQ(0700u, info.st_mode & 0777);
    EXPECT_EQ(1u, listDir(mDir).size());
    // Found the second time, not made again.
    ASSERT_TRUE(Dump::dump(DUMP_PARAMETER_EXCEPTION));
}

// Only the last path component may be created. Every kind is enabled, because a switched-off one
// would return true without needing the directory.
TEST_F(ServerDumpTest, DirectoryWhoseParentIsMissingFails) {
    setProperty(kDumpProperty, "15");
    std::string deep = mRoot + "/missing/camera";
    Dump::mDirPath = deep.c_str();
    LogCapture log;
    for (const Kind& kind : kKinds) EXPECT_FALSE(Dump::dump(kind.index)) << kind.index;
    EXPECT_EQ(12, log.count("failed to make directory"));
    EXPECT_TRUE(log.has(kServer, "dump", "failed to make directory"));
    // An empty root shows that the missing parent was not created along the way.
    EXPECT_TRUE(listDir(mRoot).empty());
    Dump::mDirPath = mDir.c_str();
}

// With the same unusable path, the kind whose bit is off succeeds, while the exception report,
// which no bit switches off, fails.
TEST_F(ServerDumpTest, SwitchedOffKindNeedsNoDirectory) {
    setProperty(kDumpProperty, "0");
    std::string deep = mRoot + "/missing/camera";
    Dump::mDirPath = deep.c_str();
    EXPECT_TRUE(Dump::dump(DUMP_EEP));
    EXPECT_FALSE(Dump::dump(DUMP_PARAMETER_EXCEPTION));
    Dump::mDirPath = mDir.c_str();
}

}  // namespace
