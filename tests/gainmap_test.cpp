// Gain-map buffers: image sizes, zero-filled index maps and port block, failures, cleanup.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/failing_new.h"
#include "wrapper/server.h"

using namespace remosaic;
using remosaic_test::failNthNothrowNew;
using remosaic_test::nothrowNewCount;
using remosaic_test::resetNothrowNewCount;

namespace {

// The empty descriptor is -1 and not 0, so an image that is merely zero-filled does not pass as
// reset.
bool isReset(const GainmapRawImage& image) {
    return image.fd == -1 && image.addr == nullptr && image.numBytes == 0 && image.width == 0 &&
           image.height == 0;
}

bool sameImage(const GainmapRawImage& a, const GainmapRawImage& b) {
    return a.fd == b.fd && a.addr == b.addr && a.numBytes == b.numBytes && a.width == b.width &&
           a.height == b.height;
}

bool allBytes(const uint8_t* memory, size_t size, uint8_t value) {
    for (size_t i = 0; i < size; i++) {
        if (memory[i] != value) return false;
    }
    return true;
}

// Leaves a dirty freed block of `size` bytes behind, which the allocator tends to hand out
// next, so that a missing zero-fill shows.
void dirtyHeap(size_t size) {
    uint8_t* block = new uint8_t[size];
    memset(block, 0xff, size);
    delete[] block;
}

// Shared by the construction and cleanup tests, so cleanup is held to the very state a new Gainmap
// has. The checks are EXPECTs, so one failing member does not hide the others.
void expectConstructedState(const Gainmap& g) {
    EXPECT_TRUE(isReset(g.get()));
    EXPECT_TRUE(isReset(g.sensorget()));
    EXPECT_TRUE(isReset(g.sensorclusterget()));
    EXPECT_TRUE(isReset(g.pdget()));
    EXPECT_TRUE(isReset(g.ggcget()));
    EXPECT_EQ(nullptr, g.get_idx_map());
    EXPECT_EQ(nullptr, g.get_idx_map2());
    EXPECT_EQ(nullptr, g.get_port_params());
}

// One image member: its allocation (the sensor maps take their sample count as `a` alone)
// and its accessor.
struct Member {
    const char* name;
    bool (*init)(Gainmap&, unsigned a, unsigned b);
    // Returns a reference, so the lambdas below spell out their return type. Without it the type
    // would be deduced as a by-value GainmapRawImage, and the lambda would not convert to this
    // pointer.
    const GainmapRawImage& (*image)(const Gainmap&);
};

const Member kXtalk = {"Xtalk",
                       [](Gainmap& g, unsigned a, unsigned b) { return g.xtalk_init(a, b); },
                       [](const Gainmap& g) -> const GainmapRawImage& { return g.get(); }};
const Member kSensorXtalk = {
    "SensorXtalk", [](Gainmap& g, unsigned a, unsigned) { return g.sensorxtalk_init(a); },
    [](const Gainmap& g) -> const GainmapRawImage& { return g.sensorget(); }};
const Member kSensorCluster = {
    "SensorCluster", [](Gainmap& g, unsigned a, unsigned) { return g.sensorcluster_init(a); },
    [](const Gainmap& g) -> const GainmapRawImage& { return g.sensorclusterget(); }};
const Member kPdXtalk = {"PdXtalk",
                         [](Gainmap& g, unsigned a, unsigned b) { return g.pdxtalk_init(a, b); },
                         [](const Gainmap& g) -> const GainmapRawImage& { return g.pdget(); }};
const Member kGgc = {"Ggc", [](Gainmap& g, unsigned a, unsigned b) { return g.ggc_init(a, b); },
                     [](const Gainmap& g) -> const GainmapRawImage& { return g.ggcget(); }};

// Holds pointers to the objects above, so a test can tell members apart by address. It also feeds
// GainmapMemberTest, so a member added here is run through those tests as well.
const Member* const kMembers[] = {&kXtalk, &kSensorXtalk, &kSensorCluster, &kPdXtalk, &kGgc};

// ---- sizes ----

struct SizeCase {
    const char* name;
    const Member* member;
    unsigned a;
    unsigned b;
    uint64_t width;
    uint64_t height;
    uint64_t numBytes;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

// For the sensor maps the count is halved: 769 gives width 769 / 2 = 384, height 1 and 384 * 1 * 2
// = 768 bytes, so the odd unit drops out. A count of 0 or 1 gives width 0 and 0 bytes, yet the
// call succeeds and the address is non-null. The other images use a and b directly, as in 2040 *
// 1536 * 2 = 6266880 bytes.
const SizeCase kSizeCases[] = {
    {"SensorXtalk768", &kSensorXtalk, 768, 0, 384, 1, 768},
    {"SensorXtalk769", &kSensorXtalk, 769, 0, 384, 1, 768},
    {"SensorCluster0", &kSensorCluster, 0, 0, 0, 1, 0},
    {"SensorCluster1", &kSensorCluster, 1, 0, 0, 1, 0},
    {"Xtalk2040x1536", &kXtalk, 2040, 1536, 2040, 1536, 2040ull * 1536 * 2},
    {"PdXtalk6144x60", &kPdXtalk, 6144, 60, 6144, 60, 6144ull * 60 * 2},
    {"Ggc508x1528", &kGgc, 508, 1528, 508, 1528, 508ull * 1528 * 2},
};

class GainmapSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(GainmapSizeTest, ImageHoldsBufferOfItsSize) {
    const SizeCase& c = GetParam();
    Gainmap g;
    ASSERT_TRUE(c.member->init(g, c.a, c.b));

    const GainmapRawImage& image = c.member->image(g);
    EXPECT_EQ(-1, image.fd);
    EXPECT_NE(nullptr, image.addr);
    EXPECT_EQ(c.width, image.width);
    EXPECT_EQ(c.height, image.height);
    EXPECT_EQ(c.numBytes, image.numBytes);
    // The whole buffer is there (the sanitizer build checks every byte).
    memset(image.addr, 0x5a, image.numBytes);

    // Allocating one image must leave the other four in their constructed state; this catches an
    // init that writes to the wrong member.
    for (const Member* other : kMembers) {
        if (other != c.member) {
            EXPECT_TRUE(isReset(other->image(g))) << other->name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GainmapSizeTest, ::testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GainmapTest, ByteCountThatWouldWrapIsRefused) {
    // 0xffffffff x 0x80000001 x 2 wraps to 0xfffffffe in 64 bits.
    Gainmap g;
    resetNothrowNewCount();
    EXPECT_FALSE(g.xtalk_init(0xffffffffu, 0x80000001u));
    EXPECT_TRUE(isReset(g.get()));
    // The wrapped size of 0xfffffffe bytes is just under 4 GiB, which an allocator might grant or
    // refuse. The count of zero shows that the refusal came before any allocation was tried.
    EXPECT_EQ(0, nothrowNewCount());
}

// ---- index maps and port block ----

// Blocks that read as zero right after allocation, and are cleared again and kept at their
// address when allocated while held.
struct ZeroedCase {
    const char* name;
    bool (*init)(Gainmap&);
    // Each pair is a getter and a length in bytes. The getters return bare pointers, so the length
    // has to be stated here, and it bounds both the zero check and the overwrite in the test.
    std::vector<std::pair<uint8_t* (*)(const Gainmap&), size_t>> blocks;
};

void PrintTo(const ZeroedCase& c, std::ostream* os) {
    *os << c.name;
}

const ZeroedCase kZeroedCases[] = {
    {"IndexMaps",
     [](Gainmap& g) { return g.pdxtalk_init(6144, 60); },
     {{[](const Gainmap& g) { return g.get_idx_map(); }, 40},
      {[](const Gainmap& g) { return g.get_idx_map2(); }, 520}}},
    {"PortBlock",
     [](Gainmap& g) { return g.port_init(); },
     {{[](const Gainmap& g) { return g.get_port_params(); }, 6144}}},
};

class ZeroedBlockTest : public ::testing::TestWithParam<ZeroedCase> {};

TEST_P(ZeroedBlockTest, ZeroFilledAfterAllocation) {
    const ZeroedCase& c = GetParam();
    Gainmap g;
    // Walks the list backwards so that the block freed last has the size of the first one listed.
    // For IndexMaps that is 520 bytes, then 40.
    for (auto it = c.blocks.rbegin(); it != c.blocks.rend(); ++it) dirtyHeap(it->second);
    ASSERT_TRUE(c.init(g));
    std::vector<uint8_t*> held;
    for (const auto& block : c.blocks) {
        uint8_t* memory = block.first(g);
        ASSERT_NE(nullptr, memory);
        EXPECT_TRUE(allBytes(memory, block.second, 0));
        // The non-zero pattern makes the second init's clearing visible; without it the blocks
        // would still read as zero from the first.
        memset(memory, 0x11, block.second);
        held.push_back(memory);
    }

    ASSERT_TRUE(c.init(g));
    for (size_t i = 0; i < c.blocks.size(); i++) {
        // An equal address shows that the held block was reused, so pointers taken from the
        // getters earlier stay usable after a second init.
        EXPECT_EQ(held[i], c.blocks[i].first(g));
        EXPECT_TRUE(allBytes(held[i], c.blocks[i].second, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, ZeroedBlockTest, ::testing::ValuesIn(kZeroedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GainmapTest, PortBlockAllocationFailureLeavesNull) {
    Gainmap g;
    failNthNothrowNew(1);
    EXPECT_FALSE(g.port_init());
    EXPECT_EQ(nullptr, g.get_port_params());
}

TEST(GainmapTest, PdImageFailureLeavesFreshIndexMapsNull) {
    Gainmap g;
    // The image buffer is the first allocation of pdxtalk_init and the maps follow as second and
    // third, so failing the first must end the call before either map exists.
    failNthNothrowNew(1);
    EXPECT_FALSE(g.pdxtalk_init(6144, 60));
    EXPECT_TRUE(isReset(g.pdget()));
    EXPECT_EQ(nullptr, g.get_idx_map());
    EXPECT_EQ(nullptr, g.get_idx_map2());
}

TEST(GainmapTest, PdImageFailureLeavesHeldIndexMapsAsTheyWere) {
    Gainmap g;
    ASSERT_TRUE(g.pdxtalk_init(6144, 60));
    const GainmapRawImage before = g.pdget();
    uint8_t* map = g.get_idx_map();
    uint8_t* map2 = g.get_idx_map2();
    memset(map, 0x11, 40);
    memset(map2, 0x22, 520);

    // The count starts at this call: the allocations of the successful init above are not
    // included, and 1 means the next image buffer.
    failNthNothrowNew(1);
    // The size differs from the first call, so a width, height or byte count updated before the
    // allocation succeeded would show in sameImage.
    EXPECT_FALSE(g.pdxtalk_init(128, 30));

    EXPECT_EQ(map, g.get_idx_map());
    EXPECT_EQ(map2, g.get_idx_map2());
    EXPECT_TRUE(allBytes(map, 40, 0x11));
    EXPECT_TRUE(allBytes(map2, 520, 0x22));
    EXPECT_TRUE(sameImage(before, g.pdget()));
}

struct IndexMapFailure {
    const char* name;
    int failing;  // which allocation of pdxtalk_init fails: 2 the first map, 3 the second
    bool firstMapHeld;
};

void PrintTo(const IndexMapFailure& c, std::ostream* os) {
    *os << c.name;
}

class IndexMapFailureTest : public ::testing::TestWithParam<IndexMapFailure> {};

TEST_P(IndexMapFailureTest, WhatWasHadStaysOwned) {
    const IndexMapFailure& c = GetParam();
    Gainmap g;
    failNthNothrowNew(c.failing);
    EXPECT_FALSE(g.pdxtalk_init(6144, 60));
    failNthNothrowNew(0);

    // The call returned false, yet the image buffer stays, since it was allocated before the map
    // that failed. The Gainmap still owns it, along with the first map when that one succeeded.
    EXPECT_NE(nullptr, g.pdget().addr);
    EXPECT_EQ(6144u * 60 * 2, g.pdget().numBytes);
    EXPECT_EQ(c.firstMapHeld, g.get_idx_map() != nullptr);
    // Null in both cases: with 2 the call stops before the second map, with 3 the second map is
    // the one that fails.
    EXPECT_EQ(nullptr, g.get_idx_map2());

    // Freed by cleanup (the sanitizer build reports a leak otherwise).
    g.cleanup();
    expectConstructedState(g);
}

INSTANTIATE_TEST_SUITE_P(Failures, IndexMapFailureTest,
                         ::testing::Values(IndexMapFailure{"FirstMap", 2, false},
                                           IndexMapFailure{"SecondMap", 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- allocation failure and re-allocation, per image ----

class GainmapMemberTest : public ::testing::TestWithParam<const Member*> {
  protected:
    // Gives the member a buffer of known contents, as an earlier generation left it.
    GainmapRawImage holdBuffer() {
        // EXPECT and not ASSERT, because ASSERT needs a function returning void; the callers check
        // the address themselves. With 64 and 8 the two-dimensional images hold 64 * 8 * 2 = 1024
        // bytes, the sensor ones 64 / 2 * 2 = 64.
        EXPECT_TRUE(m.init(g, 64, 8));
        GainmapRawImage held = m.image(g);
        if (held.addr != nullptr) memset(held.addr, 0x44, held.numBytes);
        return held;
    }

    const Member& m = *GetParam();
    Gainmap g;
};

TEST_P(GainmapMemberTest, FailureResetsFreshImage) {
    failNthNothrowNew(1);
    EXPECT_FALSE(m.init(g, 64, 8));
    EXPECT_TRUE(isReset(m.image(g)));
}

TEST_P(GainmapMemberTest, ReallocationReplacesHeldBuffer) {
    const GainmapRawImage before = holdBuffer();
    ASSERT_NE(nullptr, before.addr);

    // The first buffer is freed here; the sanitizer build reports it as leaked otherwise.
    ASSERT_TRUE(m.init(g, 128, 16));
    const GainmapRawImage& image = m.image(g);
    EXPECT_EQ(-1, image.fd);
    EXPECT_NE(nullptr, image.addr);
    // The address in before is dangling by now, so just its size is used. 128 and 16 give 4096
    // bytes against 1024, or 128 against 64 for the sensor maps.
    EXPECT_GT(image.numBytes, before.numBytes);
    EXPECT_EQ(image.width * image.height * 2, image.numBytes);
    memset(image.addr, 0x55, image.numBytes);
}

TEST_P(GainmapMemberTest, FailedReallocationKeepsHeldBuffer) {
    const GainmapRawImage before = holdBuffer();
    ASSERT_NE(nullptr, before.addr);

    failNthNothrowNew(1);
    EXPECT_FALSE(m.init(g, 128, 16));

    // For this to hold, the new buffer has to be obtained before the old one is released and
    // before any field is changed.
    EXPECT_TRUE(sameImage(before, m.image(g)));
    // Still valid memory with its contents (the sanitizer build catches a freed one).
    EXPECT_TRUE(allBytes(before.addr, before.numBytes, 0x44));
}

INSTANTIATE_TEST_SUITE_P(Members, GainmapMemberTest, ::testing::ValuesIn(kMembers),
                         [](const auto& info) { return std::string(info.param->name); });

// ---- construction and cleanup ----

TEST(GainmapTest, ConstructedWithEverythingReset) {
    Gainmap g;
    expectConstructedState(g);
}

TEST(GainmapTest, CleanupOnNewGainmapChangesNothing) {
    Gainmap g;
    g.cleanup();
    expectConstructedState(g);
}

TEST(GainmapTest, CleanupFreesEverythingAndRepeats) {
    Gainmap g;
    ASSERT_TRUE(g.port_init());
    ASSERT_TRUE(g.xtalk_init(2040, 1536));
    ASSERT_TRUE(g.sensorxtalk_init(768));
    // A zero-byte image still owns an address, so cleanup has to release by pointer and not by
    // size.
    ASSERT_TRUE(g.sensorcluster_init(0));
    ASSERT_TRUE(g.pdxtalk_init(6144, 60));
    ASSERT_TRUE(g.ggc_init(508, 1528));

    g.cleanup();
    expectConstructedState(g);
    // Runs on pointers already reset; one left behind by the first call would be freed twice here.
    g.cleanup();
    expectConstructedState(g);
    // The destructor cleans up a third time.
}

}  // namespace
