// Gain-map generation: map sizes, region handling, port checks, allocation failures, dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fakes/recording_lib.h"
#include "server_fixture.h"
#include "support/failing_new.h"
#include "wrapper/server_dump.h"

using namespace remosaic;
using namespace remosaic_test;

namespace {

struct Dims {
    uint64_t width;
    uint64_t height;
};

// Turns an image owned by the server into the form the store keeps, so the two can be compared
// field by field.
BufferInfo recordOf(const GainmapRawImage& image) {
    return {image.fd, reinterpret_cast<uint64_t>(image.addr), image.numBytes};
}

// Holds the address of the vector's bytes, not a copy, so the vector must outlive the record and
// must not be resized. The descriptor is -1 because the region is plain memory.
BufferInfo regionOf(const std::vector<uint8_t>& bytes) {
    return {-1, reinterpret_cast<uint64_t>(bytes.data()), bytes.size()};
}

void expectRecord(const BufferInfo& expected, const BufferInfo& actual, const char* what) {
    EXPECT_EQ(expected.fd, actual.fd) << what;
    EXPECT_EQ(expected.addr, actual.addr) << what;
    EXPECT_EQ(expected.numBytes, actual.numBytes) << what;
}

// Samples take two bytes, so 2040 by 1536 must give 6266880 bytes. The address must be non-null
// even for the 0 by 1 cluster map: array new for zero bytes still returns a pointer.
void expectImage(const GainmapRawImage& image, Dims dims, const char* what) {
    EXPECT_EQ(-1, image.fd) << what;
    EXPECT_NE(nullptr, image.addr) << what;
    EXPECT_EQ(dims.width, image.width) << what;
    EXPECT_EQ(dims.height, image.height) << what;
    EXPECT_EQ(dims.width * dims.height * 2, image.numBytes) << what;
}

// Width and height are not looked at; an image counts as reset when it has no descriptor, no
// address and no bytes.
void expectReset(const GainmapRawImage& image, const char* what) {
    EXPECT_EQ(-1, image.fd) << what;
    EXPECT_EQ(nullptr, image.addr) << what;
    EXPECT_EQ(0u, image.numBytes) << what;
}

bool same(const BufferInfo& a, const BufferInfo& b) {
    return a.fd == b.fd && a.addr == b.addr && a.numBytes == b.numBytes;
}

// Matches a record that nothing has written since the store was zeroed. This differs from a reset
// image, whose descriptor is -1, and from a handled region, whose record has -1 too.
bool isZero(const BufferInfo& record) {
    return record.fd == 0 && record.addr == 0 && record.numBytes == 0;
}

class GainmapGenTest : public ServerTest {
  protected:
    // Clears the log as well, so serverErrors() starts with the generation's own lines.
    void init() {
        RequestInitParam request = initRequest();
        ASSERT_EQ(1, send(request));
        mLog.clear();
    }

    int generate() {
        RequestGainmapGenParam request = mRegions.request();
        return send(request);
    }

    // Collects priority 6, ANDROID_LOG_ERROR, from the server's tag. Warnings are left out here,
    // unlike in the frame tests.
    std::vector<std::string> serverErrors() const {
        std::vector<std::string> errors;
        for (const LogLine& line : mLog.lines()) {
            if (line.module == kServer && line.priority == 6) errors.push_back(line.message);
        }
        return errors;
    }

    // Every store record a generation writes, and the index maps.
    struct Records {
        // Holds copies of the records and of the two index-map pointers. Comparing two snapshots
        // therefore shows replaced buffers, not changed bytes inside a buffer.
        BufferInfo xtalk, eep, sxtalk, sensorEep, scluster, pdxtalk, pdEep, ggc, ggcEep;
        uint8_t* idx;
        uint8_t* idx2;
    };
    static bool same(const Records& a, const Records& b) {
        const BufferInfo* x[] = {&a.xtalk,   &a.eep,   &a.sxtalk, &a.sensorEep, &a.scluster,
                                 &a.pdxtalk, &a.pdEep, &a.ggc,    &a.ggcEep};
        const BufferInfo* y[] = {&b.xtalk,   &b.eep,   &b.sxtalk, &b.sensorEep, &b.scluster,
                                 &b.pdxtalk, &b.pdEep, &b.ggc,    &b.ggcEep};
        for (int i = 0; i < 9; i++) {
            // The member function hides the free function of the same name, so the call needs the
            // :: to reach the one that compares two records.
            if (!::same(*x[i], *y[i])) return false;
        }
        return a.idx == b.idx && a.idx2 == b.idx2;
    }
    Records records() {
        const ArgumentsStorage& s = store();
        // Filled by position: the order must follow the members of Records. The nine records share
        // one type, so a swapped pair would still compile.
        return {s.xtalk_gainmap,   s.eep,    s.sxtalk_gainmap, s.sensor_eep, s.scluster_gainmap,
                s.pdxtalk_gainmap, s.pd_eep, s.ggc_gainmap,    s.ggc_eep,    s.idx_map,
                s.idx_map2};
    }
};

TEST_F(GainmapGenTest, Quad50SizesAndRecords) {
    init();
    // Two different values, one of them negative, show that the results keep their order and their
    // sign on the way into gainmap_result.
    fake_set_gainmap_result(7, -9);
    // Reset after init, so that the count below covers the generation alone.
    resetNothrowNewCount();
    ASSERT_EQ(1, generate());
    EXPECT_EQ(7, nothrowNewCount());  // five images and two index maps

    const Gainmap& g = server().mGainmap;
    expectImage(g.mXtalk, {2040, 1536}, "xtalk");
    expectImage(g.mSensorXtalk, {384, 1}, "sensor xtalk");
    expectImage(g.mSensorCluster, {0, 1}, "sensor cluster");
    expectImage(g.mPdXtalk, {6144, 60}, "pd xtalk");
    expectImage(g.mGgc, {508, 1528}, "ggc");
    ASSERT_NE(nullptr, g.mIdxMap);
    ASSERT_NE(nullptr, g.mIdxMap2);

    const ArgumentsStorage& s = store();
    // Every map is recorded next to the region it is computed from; the cluster map has no region
    // of its own and shares the sensor one.
    expectRecord(recordOf(g.mXtalk), s.xtalk_gainmap, "xtalk_gainmap");
    expectRecord(regionOf(mRegions.eep), s.eep, "eep");
    expectRecord(recordOf(g.mSensorXtalk), s.sxtalk_gainmap, "sxtalk_gainmap");
    expectRecord(regionOf(mRegions.sensor), s.sensor_eep, "sensor_eep");
    expectRecord(recordOf(g.mSensorCluster), s.scluster_gainmap, "scluster_gainmap");
    expectRecord(recordOf(g.mPdXtalk), s.pdxtalk_gainmap, "pdxtalk_gainmap");
    expectRecord(regionOf(mRegions.pd), s.pd_eep, "pd_eep");
    expectRecord(recordOf(g.mGgc), s.ggc_gainmap, "ggc_gainmap");
    expectRecord(regionOf(mRegions.ggc), s.ggc_eep, "ggc_eep");
    EXPECT_EQ(g.mIdxMap, s.idx_map);
    EXPECT_EQ(g.mIdxMap2, s.idx_map2);
    EXPECT_TRUE(s.status[GAINMAP_GEN_DONE]);
    EXPECT_EQ(7, s.gainmap_result[0]);
    EXPECT_EQ(-9, s.gainmap_result[1]);
    EXPECT_TRUE(serverErrors().empty());

    // The library saw the records and the port block once; initCowork has nothing to run.
    ASSERT_EQ(1, fake_call_count());
    const FakeCall* call = fake_call(0);
    EXPECT_STREQ("Initialize_run4pixel", call->name);
    const LibGainmapGenParam& p = call->gainmapParam;
    EXPECT_EQ(s.eep.addr, p.eep_addr);
    // 2612, 768, 4000 and 626 are the byte sizes of the four regions in the request, passed on
    // unchanged.
    EXPECT_EQ(2612u, p.eep_size);
    EXPECT_EQ(s.sensor_eep.addr, p.sensor_eep_addr);
    EXPECT_EQ(768u, p.sensor_eep_size);
    EXPECT_EQ(s.pd_eep.addr, p.pd_eep_addr);
    EXPECT_EQ(4000u, p.pd_eep_size);
    EXPECT_EQ(s.ggc_eep.addr, p.ggc_eep_addr);
    EXPECT_EQ(626u, p.ggc_eep_size);
    EXPECT_EQ(1u, p.Bymode);
    EXPECT_EQ(0u, p.xtc);
    // The library is told the full size even though the crosstalk map is smaller: 2040 by 1536 is
    // a quarter of 8160 by 6144 on each side.
    EXPECT_EQ(8160u, p.full_width);
    EXPECT_EQ(6144u, p.full_height);
    const LibGainmapGenResult& r = call->gainmapResult;
    EXPECT_EQ(s.xtalk_gainmap.addr, r.xtalk_gainmap_addr);
    EXPECT_EQ(s.pdxtalk_gainmap.addr, r.pdxtalk_gainmap_addr);
    EXPECT_EQ(s.sxtalk_gainmap.addr, r.sxtalk_gainmap_addr);
    EXPECT_EQ(s.scluster_gainmap.addr, r.scluster_gainmap_addr);
    EXPECT_EQ(s.ggc_gainmap.addr, r.ggc_gainmap_addr);
    EXPECT_EQ(reinterpret_cast<uint64_t>(s.idx_map), r.idx_map);
    EXPECT_EQ(reinterpret_cast<uint64_t>(s.idx_map2), r.idx_map2);
    ASSERT_TRUE(call->hasPortBlock);
    // Compares the contents of the block, since the fake keeps a copy of what it was handed during
    // the call.
    EXPECT_EQ(0, memcmp(s.port_params, call->portBlock, kPortBlockSize));
}

// The adjust function is a plain pointer, so the lambdas in the table cannot capture anything. It
// runs between init and generation, on the values init has put into the store.
struct SizeCase {
    const char* name;
    void (*adjust)(ArgumentsStorage&);
    Dims xtalk, sensor, cluster, pd, ggc;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.name;
}

// The crosstalk map is the full 8160 by 6144 divided by gainmap_scale: 3 gives 2720 by 2048, and 0
// counts as 1, so nothing is divided by zero. port0[200] affects just the height of the pd map,
// which drops from 60 to 4 when the value is not 4.
const SizeCase kSizeCases[] = {
    {"quad50", [](ArgumentsStorage&) {}, {2040, 1536}, {384, 1}, {0, 1}, {6144, 60}, {508, 1528}},
    {"port0[200] not 4",
     [](ArgumentsStorage& s) { s.port0[200] = 0; },
     {2040, 1536},
     {384, 1},
     {0, 1},
     {6144, 4},
     {508, 1528}},
    {"gainmap_scale 0",
     [](ArgumentsStorage& s) { s.gainmap_scale = 0; },
     {8160, 6144},
     {384, 1},
     {0, 1},
     {6144, 60},
     {508, 1528}},
    {"gainmap_scale 3",
     [](ArgumentsStorage& s) { s.gainmap_scale = 3; },
     {2720, 2048},
     {384, 1},
     {0, 1},
     {6144, 60},
     {508, 1528}},
    // No configuration sets a negative scale; it counts as 1.
    {"gainmap_scale -4",
     [](ArgumentsStorage& s) { s.gainmap_scale = -4; },
     {8160, 6144},
     {384, 1},
     {0, 1},
     {6144, 60},
     {508, 1528}},
    {"port1[200] 4",
     [](ArgumentsStorage& s) {
         // With 4 here the sensor maps take their widths from the two entries below, halved and
         // rounded down: 101 gives 50 and 51 gives 25. In the other cases the widths are 384 and
         // 0.
         s.port1[200] = 4;
         s.port1[210] = 101;
         s.port1[211] = 51;
     },
     {2040, 1536},
     {50, 1},
     {25, 1},
     {6144, 60},
     {508, 1528}},
};

class GainmapGenSizeTest : public GainmapGenTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(GainmapGenSizeTest, MapsTakeTheTabledSizes) {
    const SizeCase& c = GetParam();
    init();
    c.adjust(store());
    ASSERT_EQ(1, generate());
    const Gainmap& g = server().mGainmap;
    expectImage(g.mXtalk, c.xtalk, "xtalk");
    expectImage(g.mSensorXtalk, c.sensor, "sensor xtalk");
    expectImage(g.mSensorCluster, c.cluster, "sensor cluster");
    expectImage(g.mPdXtalk, c.pd, "pd xtalk");
    expectImage(g.mGgc, c.ggc, "ggc");
    // The recorded sizes must follow the adjusted dimensions as well, because the dumps take their
    // length from the store.
    EXPECT_EQ(g.mXtalk.numBytes, store().xtalk_gainmap.numBytes);
    EXPECT_EQ(g.mPdXtalk.numBytes, store().pdxtalk_gainmap.numBytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, GainmapGenSizeTest, ::testing::ValuesIn(kSizeCases));

// Records a skipped region leaves in place, so the dumps show they were still requested.
struct Preset {
    std::vector<uint8_t> bytes[8];
    Preset() {
        // Lengths run from 50 to 57 and fill bytes from 0xa0 to 0xa7, so a dump that took the
        // wrong record differs in both size and content.
        for (int i = 0; i < 8; i++) bytes[i].assign(50 + i, static_cast<uint8_t>(0xa0 + i));
    }
    // Stores bare addresses into this object, so it has to stay alive until the generation and its
    // dumps are over. The order of the targets matches kGenDumpStems; index i means the same map
    // or region in both.
    void apply(ArgumentsStorage& s) const {
        BufferInfo* targets[] = {&s.eep,    &s.xtalk_gainmap,   &s.sensor_eep, &s.sxtalk_gainmap,
                                 &s.pd_eep, &s.pdxtalk_gainmap, &s.ggc_eep,    &s.ggc_gainmap};
        for (int i = 0; i < 8; i++) *targets[i] = regionOf(bytes[i]);
    }
};

// Listed in the order in which the dumps are written, which
// DumpsFollowTheLibraryCallInOrderWithTheirContents relies on. Regions and maps alternate, and
// just the crosstalk map carries the picture size in its name.
const char* const kGenDumpStems[8] = {
    "remosaic_dump_eep.dat",        "remosaic_dump_xtalk_gainmap_4000x3000.raw",
    "remosaic_dump_sensor_eep.dat", "remosaic_dump_sxtalk_gainmap.raw",
    "remosaic_dump_pd_eep.dat",     "remosaic_dump_pdxtalk_gainmap.raw",
    "remosaic_dump_ggc_eep.dat",    "remosaic_dump_ggc_gainmap.raw",
};

TEST_F(GainmapGenTest, AllSizesZeroAllocatesNothingYetCallsTheLibraryAndDumps) {
    setProperty("vendor.remosaic.debug.info", "1");
    setProperty("vendor.remosaic.debug.dump", "15");
    init();
    Preset preset;
    preset.apply(store());
    Records before = records();
    auto request = makeRequest<RequestGainmapGenParam>(REQUEST_GAINMAP_GEN);
    request.eep_fd = request.sensor_eep_fd = request.pd_eep_fd = request.ggc_eep_fd = -1;

    resetNothrowNewCount();
    EXPECT_EQ(1, send(request));
    EXPECT_EQ(0, nothrowNewCount());
    // A region of size zero is skipped without clearing its records, so the preset addresses are
    // still there afterwards.
    EXPECT_TRUE(same(before, records()));
    expectReset(server().mGainmap.mXtalk, "xtalk");
    expectReset(server().mGainmap.mGgc, "ggc");
    // The library runs and the flag is set although nothing was allocated, so a later request
    // would meet a finished generation.
    EXPECT_EQ(1, fake_count_of("Initialize_run4pixel"));
    EXPECT_TRUE(store().status[GAINMAP_GEN_DONE]);
    EXPECT_EQ(1, mLog.count("<caller : doGainmapGen>\n"));
    for (int i = 0; i < 8; i++) {
        // The images in mGainmap are reset at this point, so these bytes can only have come from
        // the addresses in the store.
        std::string path = dumpFile(kGenDumpStems[i]);
        ASSERT_FALSE(path.empty()) << kGenDumpStems[i];
        EXPECT_EQ(preset.bytes[i], readFile(path)) << kGenDumpStems[i];
    }
}

TEST_F(GainmapGenTest, DumpsFollowTheLibraryCallInOrderWithTheirContents) {
    setProperty("vendor.remosaic.debug.dump", "15");
    init();
    ASSERT_EQ(1, generate());

    const ArgumentsStorage& s = store();
    const BufferInfo* sources[8] = {&s.eep,    &s.xtalk_gainmap,   &s.sensor_eep, &s.sxtalk_gainmap,
                                    &s.pd_eep, &s.pdxtalk_gainmap, &s.ggc_eep,    &s.ggc_gainmap};
    std::vector<std::string> order;
    for (const LogLine& line : mLog.lines()) {
        // The dump lines come from the helper's own tag, not from the server's, so this filter
        // must name that module.
        if (line.module == "RemosaicUtils" && line.message.rfind("dump file : ", 0) == 0) {
            order.push_back(line.message.substr(strlen("dump file : ")));
        }
    }
    ASSERT_EQ(8u, order.size());
    for (int i = 0; i < 8; i++) {
        std::string path = dumpFile(kGenDumpStems[i]);
        EXPECT_EQ(path, order[i]) << kGenDumpStems[i];
        // Reads through the stored address and length, which works while the server still owns the
        // maps and mRegions still holds the regions.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(sources[i]->addr);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sources[i]->numBytes), readFile(path))
            << kGenDumpStems[i];
    }
    EXPECT_EQ(8u, listDir(mDumpDir).size());  // the sensor-cluster map has no dump
}

// The flag is raised before the dumps are written, so the caller gets -1 for a generation whose
// maps are complete. A retry then returns 1 without running the library a second time.
TEST_F(GainmapGenTest, FailingDumpFailsAfterTheFlagIsSet) {
    init();
    // Set after init, so that init itself runs without the failing value.
    setProperty("vendor.remosaic.debug.dump", "17");
    EXPECT_EQ(-1, generate());
    EXPECT_TRUE(store().status[GAINMAP_GEN_DONE]);
    EXPECT_EQ(1, fake_count_of("Initialize_run4pixel"));

    // The retry meets "already init".
    setProperty("vendor.remosaic.debug.dump", "0");
    EXPECT_EQ(1, generate());
    EXPECT_EQ(1, mLog.count("already init"));
    EXPECT_EQ(1, fake_count_of("Initialize_run4pixel"));
}

TEST_F(GainmapGenTest, EepSizeZeroSkipsTheCrosstalkMap) {
    init();
    RequestGainmapGenParam request = mRegions.request();
    request.eep_size = 0;
    resetNothrowNewCount();
    EXPECT_EQ(1, send(request));
    // One fewer than the seven of a complete run, because the crosstalk image is not allocated.
    EXPECT_EQ(6, nothrowNewCount());
    expectReset(server().mGainmap.mXtalk, "xtalk");
    // Both records of the pair stay as zero as the store began: a skipped region writes neither
    // its map nor its source. The other three regions are handled as usual and no error is logged.
    EXPECT_TRUE(isZero(store().xtalk_gainmap));
    EXPECT_TRUE(isZero(store().eep));
    expectImage(server().mGainmap.mSensorXtalk, {384, 1}, "sensor xtalk");
    expectImage(server().mGainmap.mPdXtalk, {6144, 60}, "pd xtalk");
    expectImage(server().mGainmap.mGgc, {508, 1528}, "ggc");
    EXPECT_TRUE(serverErrors().empty());
    EXPECT_EQ(1, fake_count_of("Initialize_run4pixel"));
}

TEST_F(GainmapGenTest, GgcBitOfUserModeSkipsRegionThree) {
    setProperty("vendor.remosaic.debug.dump", "15");
    init();
    // Merged in after init, so the configured bits stay set.
    store().user_mode |= 0x100;
    store().port1[12] = 0;  // no port check either
    Preset preset;
    // Fills all eight records, but the first three regions then overwrite theirs. What survives to
    // be checked is the GGC pair, at indices 6 and 7.
    preset.apply(store());
    EXPECT_EQ(1, generate());
    expectReset(server().mGainmap.mGgc, "ggc");
    expectRecord(regionOf(preset.bytes[6]), store().ggc_eep, "ggc_eep");
    expectRecord(regionOf(preset.bytes[7]), store().ggc_gainmap, "ggc_gainmap");
    EXPECT_TRUE(serverErrors().empty());
    // The bit also travels to the library, which receives it as ggc = 1.
    EXPECT_EQ(1u, fake_last_call("Initialize_run4pixel")->gainmapParam.ggc);
    // Both GGC dumps were still requested.
    EXPECT_EQ(preset.bytes[6], readFile(dumpFile(kGenDumpStems[6])));
    EXPECT_EQ(preset.bytes[7], readFile(dumpFile(kGenDumpStems[7])));
}

struct PortCase {
    const char* name;
    void (*adjust)(ArgumentsStorage&);
    const char* line;
    bool pdDone;  // region 2 recorded before the failure
};

void PrintTo(const PortCase& c, std::ostream* out) {
    *out << c.name;
}

// A zero in one of the three port0 entries or in one of the two port1 entries is enough to fail
// the request. 48, 64 and 2 are the port0 values init leaves for this configuration, so a message
// shows the changed entry beside the two good ones.
const PortCase kPortCases[] = {
    {"port0[129] 0", [](ArgumentsStorage& s) { s.port0[129] = 0; },
     "pdxtalk port data is wrong, port0[129]=0, port0[130]=64, port0[142]=2", false},
    {"port0[130] 0", [](ArgumentsStorage& s) { s.port0[130] = 0; },
     "pdxtalk port data is wrong, port0[129]=48, port0[130]=0, port0[142]=2", false},
    {"port0[142] 0", [](ArgumentsStorage& s) { s.port0[142] = 0; },
     "pdxtalk port data is wrong, port0[129]=48, port0[130]=64, port0[142]=0", false},
    {"port1[12] 0",
     [](ArgumentsStorage& s) {
         s.port1[12] = 0;
         s.port1[0] = 11;
         s.port1[1] = -22;
     },
     "ggc port data is wrong port1[0]=11,port1[1]=-22", true},
    {"port1[13] 0", [](ArgumentsStorage& s) { s.port1[13] = 0; },
     "ggc port data is wrong port1[0]=0,port1[1]=0", true},
};

class GainmapGenPortTest : public GainmapGenTest, public ::testing::WithParamInterface<PortCase> {};

// Regions are handled in the order crosstalk, sensor, pd, ggc, and wrong port data ends the
// request where it is found. Records made before that point stay, the library is not called, and
// the flag stays down so that a retry is possible.
TEST_P(GainmapGenPortTest, WrongPortDataFailsTheRequest) {
    const PortCase& c = GetParam();
    init();
    c.adjust(store());
    EXPECT_EQ(-1, generate());
    std::vector<std::string> expected = {c.line};
    EXPECT_EQ(expected, serverErrors());
    EXPECT_TRUE(mLog.has(kServer, "doGainmapGen", c.line));
    EXPECT_FALSE(store().status[GAINMAP_GEN_DONE]);
    EXPECT_EQ(0, fake_call_count());
    // Earlier regions stay recorded.
    EXPECT_FALSE(isZero(store().xtalk_gainmap));
    EXPECT_FALSE(isZero(store().sensor_eep));
    // A pd port failure comes before the pd records are written, while a ggc failure comes after
    // them, so the pd record tells the two kinds apart.
    EXPECT_EQ(c.pdDone, !isZero(store().pd_eep));
    EXPECT_TRUE(isZero(store().ggc_eep));
}

INSTANTIATE_TEST_SUITE_P(Cases, GainmapGenPortTest, ::testing::ValuesIn(kPortCases));

struct AllocCase {
    int nth;  // the failing allocation: 1 crosstalk, 2 sensor, 3 cluster, 4 pd, 5 and 6 index
              // maps, 7 ggc
    const char* line;
    int result;
};

void PrintTo(const AllocCase& c, std::ostream* out) {
    *out << "allocation " << c.nth;
}

// Allocations 4, 5 and 6 share one message, since the pd image and both index maps belong to the
// same step. The seventh is the exception in its result: without the GGC map the generation still
// succeeds.
const AllocCase kAllocCases[] = {
    {1, "failed to alloc gainamp heap!", -1},    {2, "failed to sensor xtalk init!", -1},
    {3, "failed to sensor cluster init!", -1},   {4, "failed to alloc pd gainamp heap!", -1},
    {5, "failed to alloc pd gainamp heap!", -1}, {6, "failed to alloc pd gainamp heap!", -1},
    {7, "failed to alloc ggc gainamp heap!", 1},
};

class GainmapGenAllocTest : public GainmapGenTest,
                            public ::testing::WithParamInterface<AllocCase> {};

TEST_P(GainmapGenAllocTest, FailedAllocationHasItsLine) {
    const AllocCase& c = GetParam();
    init();
    // Armed after init, so that counting starts at the generation's first allocation, and disarmed
    // again before the checks so that they can allocate freely.
    failNthNothrowNew(c.nth);
    int result = generate();
    failNthNothrowNew(0);
    EXPECT_EQ(c.result, result);
    std::vector<std::string> expected = {c.line};
    EXPECT_EQ(expected, serverErrors());
    EXPECT_TRUE(mLog.has(kServer, "doGainmapGen", c.line));

    const ArgumentsStorage& s = store();
    const Gainmap& g = server().mGainmap;
    // Only what was had is recorded.
    EXPECT_EQ(c.nth > 1, !isZero(s.xtalk_gainmap));
    EXPECT_EQ(c.nth > 1, !isZero(s.eep));
    // The sensor and cluster maps are recorded one by one: with the third allocation failing, the
    // sensor record is already there and the cluster record is not.
    EXPECT_EQ(c.nth > 2, !isZero(s.sxtalk_gainmap));
    EXPECT_EQ(c.nth > 3, !isZero(s.scluster_gainmap));
    // The pd records wait for the image and both index maps. A failure at 4, 5 or 6 therefore
    // leaves all of them unwritten, even when the image itself was obtained.
    EXPECT_EQ(c.nth > 6, !isZero(s.pdxtalk_gainmap));
    EXPECT_EQ(c.nth > 6, !isZero(s.pd_eep));
    EXPECT_EQ(c.nth > 6, s.idx_map != nullptr);
    EXPECT_TRUE(isZero(s.ggc_gainmap));
    EXPECT_TRUE(isZero(s.ggc_eep));
    if (c.nth == 1) expectReset(g.mXtalk, "xtalk");
    if (c.nth == 2) expectReset(g.mSensorXtalk, "sensor xtalk");
    if (c.nth == 4) expectReset(g.mPdXtalk, "pd xtalk");
    if (c.nth == 7) expectReset(g.mGgc, "ggc");
    // For the seventh allocation the error is logged, yet the library is called and the flag is
    // set, so the GGC map is not tried again by a later request.
    EXPECT_EQ(c.result == 1, s.status[GAINMAP_GEN_DONE]);
    EXPECT_EQ(c.result == 1 ? 1 : 0, fake_call_count());
}

INSTANTIATE_TEST_SUITE_P(Cases, GainmapGenAllocTest, ::testing::ValuesIn(kAllocCases));

TEST_F(GainmapGenTest, RetryAfterPartialFailureAllocatesAnew) {
    init();
    // The third allocation is the cluster map, so the crosstalk and sensor maps from the first try
    // are already held and recorded when the retry begins.
    failNthNothrowNew(3);
    ASSERT_EQ(-1, generate());
    failNthNothrowNew(0);
    Records first = records();
    ASSERT_NE(0u, first.xtalk.addr);

    ASSERT_EQ(1, generate());
    const Gainmap& g = server().mGainmap;
    // After the retry the store must name the buffers now held by mGainmap. A record left from the
    // first try would hand the library an address that has since been replaced.
    expectRecord(recordOf(g.mXtalk), store().xtalk_gainmap, "xtalk_gainmap");
    expectRecord(recordOf(g.mSensorXtalk), store().sxtalk_gainmap, "sxtalk_gainmap");
    expectRecord(recordOf(g.mGgc), store().ggc_gainmap, "ggc_gainmap");
    expectImage(g.mXtalk, {2040, 1536}, "xtalk");
    EXPECT_TRUE(store().status[GAINMAP_GEN_DONE]);
    // The maps the library is handed are the live ones.
    const LibGainmapGenResult& r = fake_last_call("Initialize_run4pixel")->gainmapResult;
    EXPECT_EQ(reinterpret_cast<uint64_t>(g.mXtalk.addr), r.xtalk_gainmap_addr);
    // Writes over the whole map, 6266880 bytes, so that a memory checker would report a buffer
    // that is released or too short.
    memset(g.mXtalk.addr, 0x5a, g.mXtalk.numBytes);
}

TEST_F(GainmapGenTest, RetryWhoseAllocationFailsKeepsTheEarlierBuffer) {
    init();
    // Fails at the sensor map, which leaves the crosstalk map of this first try held and recorded.
    failNthNothrowNew(2);
    ASSERT_EQ(-1, generate());
    BufferInfo first = store().xtalk_gainmap;
    ASSERT_NE(0u, first.addr);

    failNthNothrowNew(1);
    // This time the crosstalk allocation itself fails. The earlier buffer may be given up only
    // once its replacement exists, or the store would be left naming released memory.
    EXPECT_EQ(-1, generate());
    failNthNothrowNew(0);
    EXPECT_EQ(1, mLog.count("failed to alloc gainamp heap!"));
    // The store still names the earlier buffer, and it is still held.
    expectRecord(first, store().xtalk_gainmap, "xtalk_gainmap");
    EXPECT_EQ(first.addr, reinterpret_cast<uint64_t>(server().mGainmap.mXtalk.addr));
    memset(reinterpret_cast<void*>(first.addr), 0x5a, first.numBytes);

    // A third try with working allocations replaces the earlier buffer and its record together.
    EXPECT_EQ(1, generate());
    expectRecord(recordOf(server().mGainmap.mXtalk), store().xtalk_gainmap, "xtalk_gainmap");
}

TEST_F(GainmapGenTest, SecondGenerationDoesNothing) {
    setProperty("vendor.remosaic.debug.info", "1");
    setProperty("vendor.remosaic.debug.dump", "15");
    init();
    ASSERT_EQ(1, generate());
    Records before = records();
    std::vector<std::string> files = listDir(mDumpDir);
    mLog.clear();
    resetNothrowNewCount();

    EXPECT_EQ(1, generate());
    EXPECT_TRUE(mLog.has(kServer, "doGainmapGen", "already init"));
    std::vector<std::string> expected = {"REQUEST num : 2 E", "request remosaic_gainmap_gen()",
                                         "already init", "REQUEST num : 2 X, ret : RET_OK"};
    // Compares the log of all modules, not just the server's. With info and dump both on, this
    // also rules out a status print, a dump line and a library line on the repeated request.
    EXPECT_EQ(expected, mLog.messages());
    EXPECT_EQ(0, nothrowNewCount());
    EXPECT_EQ(1, fake_call_count());
    EXPECT_TRUE(same(before, records()));
    EXPECT_EQ(files, listDir(mDumpDir));
}

TEST_F(GainmapGenTest, WithoutRecordBitOnlyRegionZeroIsHandled) {
    setProperty("vendor.remosaic.debug.dump", "15");
    // Cleared before init, so that init and generation both see a device without the record bit.
    cam_capability[0] = 0;
    init();
    resetNothrowNewCount();
    EXPECT_EQ(1, generate());
    // Just the crosstalk image is allocated; the sensor, pd and ggc regions are ignored even
    // though the request supplies them.
    EXPECT_EQ(1, nothrowNewCount());
    expectImage(server().mGainmap.mXtalk, {2040, 1536}, "xtalk");
    expectReset(server().mGainmap.mSensorXtalk, "sensor xtalk");
    expectReset(server().mGainmap.mPdXtalk, "pd xtalk");
    expectReset(server().mGainmap.mGgc, "ggc");
    EXPECT_TRUE(isZero(store().sensor_eep));
    // In this mode the map is computed by a different library function, which takes the region and
    // the map as plain arguments instead of a parameter record.
    ASSERT_EQ(1, fake_count_of("XTCgainMapGen"));
    const FakeCall* call = fake_last_call("XTCgainMapGen");
    EXPECT_EQ(static_cast<int64_t>(store().eep.addr), call->args[0]);
    EXPECT_EQ(static_cast<int64_t>(store().xtalk_gainmap.addr), call->args[1]);
    std::vector<std::string> stems;
    // Cuts the 12 characters that stand before the stem in a dump's file name. Comparing the
    // complete list also shows that 15 in the property brings no dumps for the regions left out.
    for (const std::string& name : listDir(mDumpDir)) stems.push_back(name.substr(12));
    std::vector<std::string> expected = {"remosaic_dump_eep.dat",
                                         "remosaic_dump_xtalk_gainmap_4000x3000.raw"};
    EXPECT_EQ(expected, stems);
}

// The init test comes before any allocation or library call, so a refused request leaves nothing
// to release and does not mark the generation done.
TEST_F(GainmapGenTest, GenerationBeforeInitIsRefused) {
    mLog.clear();
    resetNothrowNewCount();
    EXPECT_EQ(-1, generate());
    std::vector<std::string> expected = {"cannot perform without init"};
    EXPECT_EQ(expected, serverErrors());
    EXPECT_TRUE(mLog.has(kServer, "doGainmapGen", "cannot perform without init"));
    EXPECT_EQ(0, nothrowNewCount());
    EXPECT_EQ(0, fake_call_count());
    EXPECT_FALSE(store().status[GAINMAP_GEN_DONE]);
}

}  // namespace
