// Stand-in algorithm library: pixel-swap remosaic, its refusals, and gain maps kept to their sizes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/remosaiclib/raw10.h"
#include "wrapper/lib_records.h"

using namespace remosaic;

namespace {

// Fill for output buffers, so that bytes the library leaves alone can be told from bytes it
// writes.
constexpr uint8_t kUntouched = 0xa5;
// Stored as the bytes 0x00 0x04, neither of which is the fill byte, so a buffer that has any bytes
// cannot pass as both untouched and unity.
constexpr uint16_t kUnity = 1024;

// The stand-in opened by path, as the binding opens the library, with all seven entry points.
class StandIn : public ::testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOW resolves the library's undefined functions while loading, so a missing one
        // fails here and not in the middle of a test.
        mHandle = dlopen(REMOSAICLIB_PATH, RTLD_NOW);
        ASSERT_NE(nullptr, mHandle) << dlerror();
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs with a null
        // entry point.
        ASSERT_TRUE(find("Initialize_run4pixel", initialize));
        ASSERT_TRUE(find("Run_4pixelproc", process));
        ASSERT_TRUE(find("DeInitialize_run4pixel", deinitialize));
        ASSERT_TRUE(find("XTCgainMapGen", xtcGainMapGen));
        ASSERT_TRUE(find("Run4PixelProc", run4PixelProc));
        ASSERT_TRUE(find("Run4PixelInit", run4PixelInit));
        ASSERT_TRUE(find("Run4PixelDeInit", run4PixelDeInit));
    }

    void TearDown() override {
        // TearDown runs even after a failed SetUp, when there may be no handle to close. The
        // function pointers must not be used after this.
        if (mHandle != nullptr) dlclose(mHandle);
    }

    // The function type is deduced from the member passed in. dlsym knows nothing of signatures,
    // so a member type that differs from the library's function would go unnoticed here and fail
    // at the call.
    template <typename Fn>
    bool find(const char* name, Fn& fn) {
        fn = reinterpret_cast<Fn>(dlsym(mHandle, name));
        return fn != nullptr;
    }

    // The record-based remosaic; `crop` goes to crop_x and crop_y.
    int runRecord(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height,
                  uint32_t cropX = 0, uint32_t cropY = 0) {
        LibProcessParam param;
        // Zeroes the fields not set below as well, so the library does not read leftovers from the
        // stack.
        memset(&param, 0, sizeof(param));
        // The record carries addresses as integers, so the caller's buffers have to outlive the
        // call.
        param.src_addr = reinterpret_cast<uintptr_t>(src);
        param.curr_width = width;
        param.curr_height = height;
        // Switched on by either offset, so {0, 2} counts as cropped and {0, 0} does not.
        param.crop_en = cropX != 0 || cropY != 0;
        param.crop_x = cropX;
        param.crop_y = cropY;
        // The full size stays the same for all the small test frames; the frame to convert is
        // given by curr_width and curr_height.
        param.full_width = 8160;
        param.full_height = 6144;
        LibProcessResult result;
        memset(&result, 0, sizeof(result));
        result.dst_addr = reinterpret_cast<uintptr_t>(dst);
        std::vector<uint8_t> ports(kPortBlockSize, 0);
        return process(&param, ports.data(), &result);
    }

    // The older style of call, with everything as separate arguments. It has no crop parameters,
    // so tests of crop offsets go through runRecord.
    int runArguments(uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height) {
        int32_t out = 0;
        int32_t lib0 = 0;
        int32_t lib1 = 0;
        // One array of 256 entries stands for all four port tables.
        std::vector<int32_t> port(256, 0);
        return run4PixelProc(src, dst, width, height, 256, 256, 256, 256, 32, 64, 0, nullptr, 1,
                             &out, port.data(), port.data(), port.data(), port.data(), 0, 0, 0, 0,
                             &lib0, &lib1);
    }

    void* mHandle = nullptr;
    Initialize_run4pixel_t initialize = nullptr;
    Run_4pixelproc_t process = nullptr;
    DeInitialize_run4pixel_t deinitialize = nullptr;
    XTCgainMapGen_t xtcGainMapGen = nullptr;
    Run4PixelProc_t run4PixelProc = nullptr;
    Run4PixelInit_t run4PixelInit = nullptr;
    Run4PixelDeInit_t run4PixelDeInit = nullptr;
};

std::vector<uint8_t> randomFrame(uint32_t width, uint32_t height, uint32_t seed) {
    // The generator's sequence is fixed by the C++ standard, so a seed gives the same frame
    // everywhere and a failure can be repeated.
    std::mt19937 random(seed);
    std::vector<uint8_t> frame(raw10::frameBytes(width, height));
    size_t rowBytes = raw10::rowBytes(width);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            // The mask keeps ten bits, values 0 to 1023, the full range of a RAW10 pixel.
            raw10::setPixel(&frame[y * rowBytes], x, static_cast<uint16_t>(random() & 0x3ff));
        }
    }
    return frame;
}

// Pixel by pixel: within every 4x4 tile, columns 1 and 2 and rows 1 and 2 change places.
std::vector<uint8_t> referenceRemosaic(const uint8_t* src, uint32_t width, uint32_t height) {
    // Maps 0, 1, 2, 3 to 0, 2, 1, 3 and 5 to 6. Applied twice it gives the start again, so reading
    // from the swapped place is the same as writing to it.
    auto swapped = [](uint32_t v) { return v % 4 == 1 ? v + 1 : v % 4 == 2 ? v - 1 : v; };
    std::vector<uint8_t> out(raw10::frameBytes(width, height), 0);
    size_t rowBytes = raw10::rowBytes(width);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            // Output pixel x 1, y 2 takes its value from x 2, y 1; corners of a tile, such as x 0,
            // y 3, stay where they are.
            uint16_t value = raw10::pixel(src + swapped(y) * rowBytes, swapped(x));
            raw10::setPixel(&out[y * rowBytes], x, value);
        }
    }
    return out;
}

// First differing byte, or -1.
long firstDifference(const uint8_t* a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < b.size(); i++) {
        if (a[i] != b[i]) return static_cast<long>(i);
    }
    return -1;
}

struct FrameSize {
    uint32_t width;
    uint32_t height;
};

// Widths reach every part of a row: short rows, half and whole 32-group blocks, and the rest.
const FrameSize kFrames[] = {{16, 8}, {32, 12}, {64, 4}, {128, 8}, {200, 8}, {376, 4}, {1024, 16}};

TEST_F(StandIn, BothGenerationsRemosaicAsThePixelSwap) {
    for (const FrameSize& size : kFrames) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // The seed is made from the size, so each size has its own content: 16 x 8 uses 16 * 31 +
        // 8 = 504.
        std::vector<uint8_t> src =
            randomFrame(size.width, size.height, size.width * 31 + size.height);
        std::vector<uint8_t> expected = referenceRemosaic(src.data(), size.width, size.height);

        std::vector<uint8_t> dst(src.size(), kUntouched);
        EXPECT_EQ(0, runRecord(src.data(), dst.data(), size.width, size.height));
        EXPECT_EQ(-1, firstDifference(dst.data(), expected));

        // A second buffer, so that the other entry point cannot pass on what the first one wrote.
        std::vector<uint8_t> dst2(src.size(), kUntouched);
        EXPECT_EQ(0, runArguments(src.data(), dst2.data(), size.width, size.height));
        EXPECT_EQ(-1, firstDifference(dst2.data(), expected));
    }
}

TEST_F(StandIn, UnalignedBuffersGiveTheSameFrame) {
    const uint32_t width = 376;
    const uint32_t height = 8;
    std::vector<uint8_t> frame = randomFrame(width, height, 7);
    std::vector<uint8_t> expected = referenceRemosaic(frame.data(), width, height);
    // One spare byte at the front puts the source at an odd distance from the allocation, and
    // three do the same for the destination. Code that assumes aligned loads or stores would show
    // here.
    std::vector<uint8_t> src(frame.size() + 1);
    memcpy(src.data() + 1, frame.data(), frame.size());
    std::vector<uint8_t> dst(frame.size() + 3, kUntouched);

    EXPECT_EQ(0, runRecord(src.data() + 1, dst.data() + 3, width, height));
    EXPECT_EQ(-1, firstDifference(dst.data() + 3, expected));
    // The spare bytes before the destination must keep their fill, so an aligned store that starts
    // too early is noticed.
    EXPECT_EQ(kUntouched, dst[0]);
    EXPECT_EQ(kUntouched, dst[2]);
}

TEST_F(StandIn, EvenCropOffsetsLeaveTheResultAlone) {
    const uint32_t width = 200;
    const uint32_t height = 12;
    std::vector<uint8_t> src = randomFrame(width, height, 11);
    // The uncropped result is the reference. Offsets do not move the picture or change which
    // pixels swap, as long as they are even; odd ones are refused in a later test.
    std::vector<uint8_t> atOrigin(src.size(), 0);
    ASSERT_EQ(0, runRecord(src.data(), atOrigin.data(), width, height));

    // Each pair has at least one nonzero offset, so runRecord sets crop_en for all of them.
    const std::pair<uint32_t, uint32_t> kOffsets[] = {
        {2, 2}, {2, 0}, {0, 2}, {2048, 1536}, {0, 12}};
    for (const auto& offset : kOffsets) {
        SCOPED_TRACE(std::to_string(offset.first) + "," + std::to_string(offset.second));
        std::vector<uint8_t> cropped(src.size(), kUntouched);
        EXPECT_EQ(
            0, runRecord(src.data(), cropped.data(), width, height, offset.first, offset.second));
        EXPECT_EQ(-1, firstDifference(cropped.data(), atOrigin));
    }
}

// Flat colour over each 2x2 cluster must come out as the Bayer mosaic of the same order.
TEST_F(StandIn, QuadClustersBecomeBayerOfTheSameOrder) {
    const uint32_t width = 64;
    const uint32_t height = 8;
    const size_t rowBytes = raw10::rowBytes(width);
    // The four arrangements of one 2x2 pattern. Four distinct values make any mix-up of positions
    // visible.
    const uint16_t kColours[4][2][2] = {{{100, 200}, {300, 400}},
                                        {{200, 100}, {400, 300}},
                                        {{300, 400}, {100, 200}},
                                        {{400, 300}, {200, 100}}};
    for (const auto& colour : kColours) {
        std::vector<uint8_t> src(raw10::frameBytes(width, height), 0);
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                // Halving the coordinates makes 2x2 clusters: row 0 of the first pattern starts
                // 100, 100, 200, 200. Swapping columns 1 and 2 gives 100, 200, 100, 200, and
                // output row 1 comes from source row 2 as 300, 400, 300, 400.
                raw10::setPixel(&src[y * rowBytes], x, colour[(y / 2) % 2][(x / 2) % 2]);
            }
        }
        std::vector<uint8_t> dst(src.size(), 0);
        ASSERT_EQ(0, runRecord(src.data(), dst.data(), width, height));
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                // ASSERT stops at the first wrong pixel instead of reporting up to 512 of them.
                ASSERT_EQ(colour[y % 2][x % 2], raw10::pixel(&dst[y * rowBytes], x))
                    << "x " << x << " y " << y;
            }
        }
    }
}

TEST_F(StandIn, RefusedFramesWriteNothing) {
    // The two flags replace a buffer address by null while the size stays valid, so the refusal
    // has to come from the address.
    struct Case {
        const char* name;
        uint32_t width;
        uint32_t height;
        uint32_t cropX;
        uint32_t cropY;
        bool nullSrc;
        bool nullDst;
    };
    // A size of 6 is even but not a multiple of the 4-pixel tile. In the crop_y case crop_x is
    // even, so the refusal must come from crop_y.
    const Case kCases[] = {
        {"width 6", 6, 8, 0, 0, false, false},     {"height 6", 16, 6, 0, 0, false, false},
        {"width 0", 0, 8, 0, 0, false, false},     {"height 0", 16, 0, 0, 0, false, false},
        {"odd crop_x", 16, 8, 1, 0, false, false}, {"odd crop_y", 16, 8, 2, 3, false, false},
        {"null source", 16, 8, 0, 0, true, false}, {"null destination", 16, 8, 0, 0, false, true},
    };
    std::vector<uint8_t> src = randomFrame(16, 8, 3);
    const std::vector<uint8_t> original = src;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Larger than the frame by 64 bytes, so a stray write a little past its end is caught as
        // well.
        std::vector<uint8_t> dst(src.size() + 64, kUntouched);
        const std::vector<uint8_t> blank = dst;
        uint8_t* s = c.nullSrc ? nullptr : src.data();
        uint8_t* d = c.nullDst ? nullptr : dst.data();
        // Just the sign of the answer is fixed; the tests do not rely on a particular error
        // number.
        EXPECT_LT(runRecord(s, d, c.width, c.height, c.cropX, c.cropY), 0);
        EXPECT_EQ(blank, dst);
        // The argument call has no way to pass an offset, and without it the odd-crop cases would
        // be valid frames.
        if (c.cropX == 0 && c.cropY == 0) {
            EXPECT_LT(runArguments(s, d, c.width, c.height), 0);
            EXPECT_EQ(blank, dst);
        }
        EXPECT_EQ(original, src);
    }
}

TEST_F(StandIn, OverlappingFramesAreRefused) {
    const uint32_t width = 32;
    const uint32_t height = 8;
    const size_t bytes = raw10::frameBytes(width, height);
    // Two frames long, so even the largest shift leaves a whole frame inside the buffer and a
    // faulty run would damage the data, not other memory.
    std::vector<uint8_t> buffer = randomFrame(width, height * 2, 5);
    const std::vector<uint8_t> original = buffer;
    // The same address, one byte apart, and an overlap of a single byte, where one frame starts on
    // the last byte of the other.
    const size_t kShifts[] = {0, 1, bytes - 1};
    for (size_t shift : kShifts) {
        SCOPED_TRACE(shift);
        EXPECT_LT(runRecord(buffer.data(), buffer.data() + shift, width, height), 0);
        // The destination below the source has to be refused too, so a check in one direction is
        // not enough.
        EXPECT_LT(runRecord(buffer.data() + shift, buffer.data(), width, height), 0);
        EXPECT_LT(runArguments(buffer.data(), buffer.data() + shift, width, height), 0);
    }
    EXPECT_EQ(original, buffer);
    // Adjacent but apart is fine.
    EXPECT_EQ(0, runRecord(buffer.data(), buffer.data() + bytes, width, height));
}

TEST_F(StandIn, RecordCallWithoutItsRecordsIsRefused) {
    std::vector<uint8_t> src = randomFrame(16, 4, 1);
    std::vector<uint8_t> dst(src.size(), kUntouched);
    LibProcessParam param;
    memset(&param, 0, sizeof(param));
    param.src_addr = reinterpret_cast<uintptr_t>(src.data());
    param.curr_width = 16;
    param.curr_height = 4;
    LibProcessResult result;
    memset(&result, 0, sizeof(result));
    result.dst_addr = reinterpret_cast<uintptr_t>(dst.data());
    EXPECT_LT(process(nullptr, nullptr, &result), 0);
    EXPECT_LT(process(&param, nullptr, nullptr), 0);
    // Compared before the final call, which does write the frame.
    EXPECT_EQ(std::vector<uint8_t>(src.size(), kUntouched), dst);
    // The port block is not needed for the frame.
    EXPECT_EQ(0, process(&param, nullptr, &result));
}

TEST_F(StandIn, StartAndStopEntryPointsSucceed) {
    int32_t out = 0;
    int32_t lib0 = 0;
    int32_t lib1 = 0;
    std::vector<int32_t> port(256, 0);
    EXPECT_EQ(
        0, run4PixelInit(8160, 6144, 256, 256, 256, 256, 32, 64, 0, nullptr, 1, &out, port.data(),
                         port.data(), port.data(), port.data(), 0, 0, 0, 0, &lib0, &lib1));
    EXPECT_EQ(0, run4PixelDeInit(0));
    // Stopping is accepted although this test has not called Initialize_run4pixel before it.
    EXPECT_EQ(0, deinitialize());
}

// ---------------------------------------------------------------------------------------------
// Gain maps. Every buffer has exactly the size the server allocates, so the sanitizer leg sees
// any write past it.

class Buffer {
  public:
    // A size of 0 is allowed: new then still gives a non-null address, but one without a byte that
    // may be written.
    explicit Buffer(size_t bytes) : mBytes(new uint8_t[bytes]), mSize(bytes) {
        memset(mBytes.get(), kUntouched, bytes);
    }

    // Callable on a const Buffer although the library writes through the address. The Buffer keeps
    // ownership and must outlive the call.
    uint64_t addr() const { return reinterpret_cast<uintptr_t>(mBytes.get()); }
    size_t size() const { return mSize; }

    // True for an empty buffer, and so is unity(), so neither check says anything about a map of
    // size 0.
    bool untouched() const {
        for (size_t i = 0; i < mSize; i++) {
            if (mBytes[i] != kUntouched) return false;
        }
        return true;
    }

    // Every 2-byte little-endian sample is the unity gain.
    bool unity() const {
        // An odd size cannot hold whole samples, and the loop below would read one byte past the
        // end.
        if (mSize % 2 != 0) return false;
        for (size_t i = 0; i < mSize; i += 2) {
            // Built from single bytes, low one first: 0x00 | 0x04 << 8 is 1024, whatever the byte
            // order of the host.
            if ((mBytes[i] | (mBytes[i + 1] << 8)) != kUnity) return false;
        }
        return true;
    }

  private:
    std::unique_ptr<uint8_t[]> mBytes;
    size_t mSize;
};

std::vector<uint8_t> eepromRegion(size_t bytes, unsigned salt) {
    std::vector<uint8_t> region(bytes);
    // Steps of 7 that wrap at 256: with salt 1 the bytes run 1, 8, 15, and byte 37 is 260 - 256 =
    // 4. The salt keeps the regions from being alike.
    for (size_t i = 0; i < bytes; i++) region[i] = static_cast<uint8_t>(i * 7 + salt);
    return region;
}

// Mirrors the checksum the library reports in gainmap_result. The largest region summed here has
// 2612 bytes, at most 666060, so the conversion to a signed value loses nothing.
int32_t byteSum(const std::vector<uint8_t>& region) {
    uint32_t sum = 0;
    for (uint8_t b : region) sum += b;
    return static_cast<int32_t>(sum);
}

void setPort(std::vector<uint8_t>& block, int table, int index, int32_t value) {
    // The block is a row of tables of kPortTableBytes each, and index counts 4-byte entries: table
    // 1, index 200 lies 800 bytes into the second table. memcpy is used because a byte vector must
    // not be accessed as int32_t.
    memcpy(block.data() + table * kPortTableBytes + index * sizeof(value), &value, sizeof(value));
}

// The entries the sizes come from, as the quad50 configuration sets them.
std::vector<uint8_t> quad50Ports() {
    std::vector<uint8_t> block(kPortBlockSize, 0);
    // Goes to entries 129 to 133 of table 0, in this order.
    const int32_t kPd[] = {48, 64, 2, 3, 20};
    for (int i = 0; i < 5; i++) setPort(block, 0, 129 + i, kPd[i]);
    setPort(block, 0, 142, 2);
    setPort(block, 0, 200, 4);
    setPort(block, 1, 12, 508);
    setPort(block, 1, 13, 382);
    setPort(block, 1, 14, 4);
    return block;
}

// The quad50 gain-map request: regions of 2612, 768, 4000 and 626 bytes, full size 8160 x 6144.
struct GainmapCall {
    // The regions, ports and buffers are initialized before the constructor body runs, so their
    // addresses are final when the records pick them up.
    std::vector<uint8_t> eep = eepromRegion(2612, 1);
    std::vector<uint8_t> sensorEep = eepromRegion(768, 2);
    std::vector<uint8_t> pdEep = eepromRegion(4000, 3);
    std::vector<uint8_t> ggcEep = eepromRegion(626, 4);
    std::vector<uint8_t> ports = quad50Ports();

    // A quarter of the full size each way, 8160 / 4 = 2040 by 6144 / 4 = 1536, at 2 bytes a
    // sample.
    Buffer xtalk{2040 * 1536 * 2};
    Buffer sensorXtalk{768};
    // Empty, because these ports call for no cluster map. Its address is still not null, so the
    // library has to go by the size.
    Buffer sensorCluster{0};
    Buffer pdXtalk{6144 * 60 * 2};
    // Agrees with entries 12 to 14 of port table 1: 508 by 382 * 4 = 1528 samples of 2 bytes.
    Buffer ggc{508 * 1528 * 2};
    Buffer idxMap{40};
    Buffer idxMap2{520};

    LibGainmapGenParam param;
    LibGainmapGenResult result;

    GainmapCall() {
        // The two records have no initializers of their own, so fields not named below would
        // otherwise hold chance values.
        memset(&param, 0, sizeof(param));
        param.eep_addr = reinterpret_cast<uintptr_t>(eep.data());
        param.eep_size = static_cast<uint32_t>(eep.size());
        param.sensor_eep_addr = reinterpret_cast<uintptr_t>(sensorEep.data());
        param.sensor_eep_size = static_cast<uint32_t>(sensorEep.size());
        param.pd_eep_addr = reinterpret_cast<uintptr_t>(pdEep.data());
        param.pd_eep_size = static_cast<uint32_t>(pdEep.size());
        param.ggc_eep_addr = reinterpret_cast<uintptr_t>(ggcEep.data());
        param.ggc_eep_size = static_cast<uint32_t>(ggcEep.size());
        param.curr_width = 8160;
        param.curr_height = 6144;
        param.Bymode = 1;
        param.full_width = 8160;
        param.full_height = 6144;

        memset(&result, 0, sizeof(result));
        result.xtalk_gainmap_addr = xtalk.addr();
        result.pdxtalk_gainmap_addr = pdXtalk.addr();
        result.idx_map = idxMap.addr();
        result.idx_map2 = idxMap2.addr();
        result.ggc_gainmap_addr = ggc.addr();
        result.sxtalk_gainmap_addr = sensorXtalk.addr();
        result.scluster_gainmap_addr = sensorCluster.addr();
    }
};

TEST_F(StandIn, Quad50MapsAreFilledToTheirSizes) {
    GainmapCall call;
    EXPECT_EQ(0, initialize(&call.param, call.ports.data(), &call.result));

    EXPECT_TRUE(call.xtalk.unity());
    EXPECT_TRUE(call.sensorXtalk.unity());
    EXPECT_TRUE(call.pdXtalk.unity());
    EXPECT_TRUE(call.ggc.unity());
    // The two index maps are handed over with valid addresses, yet the library is expected to
    // leave them alone.
    EXPECT_TRUE(call.idxMap.untouched());
    EXPECT_TRUE(call.idxMap2.untouched());
    EXPECT_EQ(0, call.result.pd_xtc_status);
    // Slot 0 carries the byte sum of the crosstalk region and slot 1 that of the sensor region,
    // which shows that the library read each region over its full length.
    EXPECT_EQ(byteSum(call.eep), call.result.gainmap_result[0]);
    EXPECT_EQ(byteSum(call.sensorEep), call.result.gainmap_result[1]);
    // Guards the comparison above: two zeros would also be equal.
    EXPECT_NE(0, call.result.gainmap_result[0]);
}

TEST_F(StandIn, SensorMapsFollowPort1WhenItSaysSo) {
    GainmapCall call;
    setPort(call.ports, 1, 200, 4);
    // The two entries equal the byte sizes of the buffers below, 50 * 2 = 100 and 25 * 2 = 50.
    setPort(call.ports, 1, 210, 100);
    setPort(call.ports, 1, 211, 50);
    Buffer sensorXtalk(50 * 2);
    Buffer sensorCluster(25 * 2);
    // Replaces the addresses set by the constructor; the original 768-byte and empty buffers stay
    // allocated but unused.
    call.result.sxtalk_gainmap_addr = sensorXtalk.addr();
    call.result.scluster_gainmap_addr = sensorCluster.addr();

    EXPECT_EQ(0, initialize(&call.param, call.ports.data(), &call.result));
    EXPECT_TRUE(sensorXtalk.unity());
    EXPECT_TRUE(sensorCluster.unity());
}

TEST_F(StandIn, PdMapFollowsTheOtherLayout) {
    GainmapCall call;
    // Entry 200 of table 0 selects the layout: 4 gave 6144 * 60 samples, 0 gives 6144 * 4. A fill
    // by the first layout would run far past this buffer.
    setPort(call.ports, 0, 200, 0);
    Buffer pdXtalk(6144 * 4 * 2);
    call.result.pdxtalk_gainmap_addr = pdXtalk.addr();

    EXPECT_EQ(0, initialize(&call.param, call.ports.data(), &call.result));
    EXPECT_TRUE(pdXtalk.unity());
    EXPECT_EQ(0, call.result.pd_xtc_status);
}

TEST_F(StandIn, MissingRegionsAreSkipped) {
    // The values index the address and size arrays below, so their order has to match.
    enum Which { kXtalk, kSensor, kPd, kGgc };
    struct Case {
        const char* name;
        Which which;
        bool nullAddress;  // else zero size
    };
    const Case kCases[] = {
        {"crosstalk, null", kXtalk, true}, {"crosstalk, empty", kXtalk, false},
        {"sensor, null", kSensor, true},   {"sensor, empty", kSensor, false},
        {"pd, null", kPd, true},           {"pd, empty", kPd, false},
        {"ggc, null", kGgc, true},         {"ggc, empty", kGgc, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so neither the removed region nor the filled maps carry over.
        GainmapCall call;
        // A region counts as missing when either its address is null or its size is 0, so both
        // ways are tried on each of the four.
        uint64_t* addrs[] = {&call.param.eep_addr, &call.param.sensor_eep_addr,
                             &call.param.pd_eep_addr, &call.param.ggc_eep_addr};
        uint32_t* sizes[] = {&call.param.eep_size, &call.param.sensor_eep_size,
                             &call.param.pd_eep_size, &call.param.ggc_eep_size};
        if (c.nullAddress) {
            *addrs[c.which] = 0;
        } else {
            *sizes[c.which] = 0;
        }

        EXPECT_EQ(0, initialize(&call.param, call.ports.data(), &call.result));
        // Both directions are checked: the missing region's map stays as it was, and the crosstalk
        // map is still filled when another region is missing.
        EXPECT_EQ(c.which == kXtalk, call.xtalk.untouched());
        EXPECT_EQ(c.which != kXtalk, call.xtalk.unity());
        EXPECT_EQ(c.which == kSensor, call.sensorXtalk.untouched());
        EXPECT_EQ(c.which == kPd, call.pdXtalk.untouched());
        EXPECT_EQ(c.which == kGgc, call.ggc.untouched());
        // Status 1 stands for a missing pd region; the call as a whole still answers 0, so a
        // caller learns of it just from this field.
        EXPECT_EQ(c.which == kPd ? 1 : 0, call.result.pd_xtc_status);
        EXPECT_EQ(c.which == kXtalk ? 0 : byteSum(call.eep), call.result.gainmap_result[0]);
        EXPECT_EQ(c.which == kSensor ? 0 : byteSum(call.sensorEep), call.result.gainmap_result[1]);
    }
}

TEST_F(StandIn, WithoutPortBlockOnlyTheCrosstalkMapIsWritten) {
    GainmapCall call;
    EXPECT_EQ(0, initialize(&call.param, nullptr, &call.result));
    // The size of this map follows from the frame size in the parameters, so it can be filled
    // without the ports.
    EXPECT_TRUE(call.xtalk.unity());
    EXPECT_TRUE(call.sensorXtalk.untouched());
    EXPECT_TRUE(call.pdXtalk.untouched());
    EXPECT_TRUE(call.ggc.untouched());
    // Differs from the 1 of a missing region: here the region is present but the map cannot be
    // made.
    EXPECT_EQ(2, call.result.pd_xtc_status);
}

TEST_F(StandIn, NullMapAddressesAreSkipped) {
    GainmapCall call;
    // A second result record with all map addresses null, used in place of the one prepared in
    // call.
    LibGainmapGenResult result;
    memset(&result, 0, sizeof(result));
    EXPECT_EQ(0, initialize(&call.param, call.ports.data(), &result));
    EXPECT_EQ(2, result.pd_xtc_status);
    // The sum is reported even though there was no map to fill, so a nonzero sum does not prove
    // that a map was written.
    EXPECT_EQ(byteSum(call.eep), result.gainmap_result[0]);
}

TEST_F(StandIn, GgcBitLeavesTheGgcMapAlone) {
    GainmapCall call;
    // The region, its size and the map address all stay valid, so this bit alone keeps the map
    // from being written.
    call.param.ggc = 1;
    EXPECT_EQ(0, initialize(&call.param, call.ports.data(), &call.result));
    EXPECT_TRUE(call.ggc.untouched());
    EXPECT_TRUE(call.pdXtalk.unity());
}

TEST_F(StandIn, GainmapCallWithoutItsRecordsIsRefused) {
    GainmapCall call;
    EXPECT_LT(initialize(nullptr, call.ports.data(), &call.result), 0);
    EXPECT_LT(initialize(&call.param, call.ports.data(), nullptr), 0);
    // Looks at the call without a result record too, although no map address could have reached
    // the library there.
    EXPECT_TRUE(call.xtalk.untouched());
}

TEST_F(StandIn, XtcGainMapGenFillsTheCrosstalkMap) {
    std::vector<uint8_t> eep = eepromRegion(2612, 9);
    Buffer map(2040 * 1536 * 2);
    int32_t out = 0;
    // The direct call takes the same full size as the record call and so needs the same 2040 by
    // 1536 map.
    EXPECT_EQ(0, xtcGainMapGen(eep.data(), reinterpret_cast<uint8_t*>(map.addr()), 8160, 6144, 0,
                               static_cast<uint32_t>(eep.size()), 0, 0, 0, 0, &out));
    EXPECT_TRUE(map.unity());
    // The same byte sum that the record call puts into slot 0.
    EXPECT_EQ(byteSum(eep), out);
}

TEST_F(StandIn, XtcGainMapGenSkipsWhatIsMissing) {
    std::vector<uint8_t> eep = eepromRegion(2612, 9);
    Buffer map(2040 * 1536 * 2);
    uint8_t* gainmap = reinterpret_cast<uint8_t*>(map.addr());
    int32_t out = 0;
    // Unlike the record call, which passes over a missing region and answers 0, this one answers a
    // negative value.
    EXPECT_LT(xtcGainMapGen(nullptr, gainmap, 8160, 6144, 0, 2612, 0, 0, 0, 0, &out), 0);
    EXPECT_LT(xtcGainMapGen(eep.data(), gainmap, 8160, 6144, 0, 0, 0, 0, 0, 0, &out), 0);
    EXPECT_TRUE(map.untouched());
    // A refused call leaves the sum at its initial 0.
    EXPECT_EQ(0, out);
    // Map and sum pointer are both null here, so the refusal must not write through the latter.
    EXPECT_LT(xtcGainMapGen(eep.data(), nullptr, 8160, 6144, 0, 2612, 0, 0, 0, 0, nullptr), 0);
}

}  // namespace
