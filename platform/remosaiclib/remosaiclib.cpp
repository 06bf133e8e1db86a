// Host stand-in for the closed algorithm library: unity gain maps and a pixel-swap remosaic.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "libs/quad50.h"
#include "platform/remosaiclib/raw10.h"
#include "wrapper/lib_records.h"
#include "wrapper/port_layout.h"

#define REMOSAICLIB_EXPORT __attribute__((visibility("default")))

using namespace remosaic;

namespace {

constexpr int kOk = 0;
constexpr int kRefused = -1;
// A map not built: no usable region, no buffer, or no size for it.
constexpr int kSkipped = -2;

// pd_xtc_status: the PD map was built, no PD region came, or it came but no map could be built.
constexpr int32_t kPdBuilt = 0;
constexpr int32_t kPdAbsent = 1;
constexpr int32_t kPdUnusable = 2;

// Gains are Q10: 1024 is 1.0.
constexpr uint16_t kUnityGain = 1024;
// A power of two, so that the doubling fill reaches it exactly and copies whole samples.
constexpr uint64_t kFillHead = 4096;

struct Region {
    const uint8_t* addr;
    uint64_t size;

    bool present() const { return addr != nullptr && size != 0; }
};

Region region(uint64_t addr, uint64_t size) {
    return {reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(addr)), size};
}

// Byte sum of a region, 0 for a region that is not there.
int32_t checksum(const Region& r) {
    if (!r.present()) return 0;
    uint32_t sum = 0;
    for (uint64_t i = 0; i < r.size; i++) sum += r.addr[i];
    return static_cast<int32_t>(sum);
}

int fillUnity(uint64_t addr, uint64_t samples) {
    if (addr == 0 || samples == 0) return kSkipped;
    uint8_t* map = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(addr));
    map[0] = kUnityGain & 0xff;
    map[1] = kUnityGain >> 8;
    // Double the filled part up to a head that the cache keeps, then copy that head on: block
    // copies instead of a byte loop, none of them reading back what went out to memory.
    uint64_t total = samples * 2;
    for (uint64_t filled = 2; filled < total;) {
        uint64_t source = filled < kFillHead ? filled : kFillHead;
        uint64_t chunk = source < total - filled ? source : total - filled;
        memcpy(map + filled, map, chunk);
        filled += chunk;
    }
    return kOk;
}

uint64_t samples(GainmapSize size) {
    return static_cast<uint64_t>(size.width) * size.height;
}

// The crosstalk map of the quad50 sensor, sized from the full frame as the server sizes it.
uint64_t xtalkSamples(uint32_t fullWidth, uint32_t fullHeight) {
    return samples(xtalkMapSize(fullWidth, fullHeight, quad50::kGainmapScale));
}

// One table of the port block, copied out: the block is plain bytes to this side.
struct PortTable {
    PortTable(const void* block, size_t table) {
        memcpy(entries, static_cast<const uint8_t*>(block) + portTableOffset(table),
               kPortTableBytes);
    }

    int32_t entries[kPortTableEntries];
};

// ---------------------------------------------------------------------------------------------
// Remosaic. Within a 4x4 tile columns 1 and 2 change places, and so do rows 1 and 2. A 5-byte
// group is one tile row: bytes 1 and 2 change places, and in byte 4 bits 2-3 with bits 4-5.

inline uint8_t swapLowParts(uint8_t b) {
    return static_cast<uint8_t>((b & 0xc3) | ((b & 0x0c) << 2) | ((b >> 2) & 0x0c));
}

void swapGroups(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t groups) {
    for (size_t g = 0; g < groups; g++, src += raw10::kGroupBytes, dst += raw10::kGroupBytes) {
        uint8_t b1 = src[1];
        uint8_t b2 = src[2];
        dst[0] = src[0];
        dst[1] = b2;
        dst[2] = b1;
        dst[3] = src[3];
        dst[4] = swapLowParts(src[4]);
    }
}

using RowSwap = void (*)(const uint8_t*, uint8_t*, size_t);

#if defined(__x86_64__)

// 32 groups make 160 bytes, five 256-bit vectors of ten 16-byte lanes; the byte shuffle works
// inside a lane, and only two lane borders (bytes 31|32 and 111|112) split a swapped pair.
constexpr size_t kBlockGroups = 32;
constexpr size_t kBlockBytes = kBlockGroups * raw10::kGroupBytes;
constexpr size_t kHalfGroups = kBlockGroups / 2;

constexpr size_t sourceByte(size_t i) {
    return i % 5 == 1 ? i + 1 : i % 5 == 2 ? i - 1 : i;
}

struct alignas(32) Table {
    std::array<uint8_t, kBlockBytes> bytes;
};

constexpr uint8_t kZero = 0x80;  // a shuffle index that yields 0

constexpr Table laneShuffle() {
    Table t{};
    for (size_t i = 0; i < kBlockBytes; i++) {
        size_t s = sourceByte(i);
        t.bytes[i] = s / 16 == i / 16 ? static_cast<uint8_t>(s % 16) : kZero;
    }
    return t;
}

// Masks bits 2-3 of every fifth byte, the low parts of pixel 1.
constexpr Table lowPartMask() {
    Table t{};
    for (size_t i = 0; i < kBlockBytes; i++) t.bytes[i] = i % 5 == 4 ? 0x0c : 0;
    return t;
}

// Picks the bytes that cross a lane border out of a vector whose lanes begin at the block
// offsets `lowLane` and `highLane`, for the 32 output bytes beginning at `first`.
constexpr std::array<uint8_t, 32> crossing(size_t first, size_t lowLane, size_t highLane) {
    std::array<uint8_t, 32> t{};
    for (size_t j = 0; j < 32; j++) {
        size_t i = first + j;
        size_t s = sourceByte(i);
        size_t lane = j < 16 ? lowLane : highLane;
        bool crosses = s / 16 != i / 16;
        t[j] = crosses && s >= lane && s < lane + 16 ? static_cast<uint8_t>(s - lane) : kZero;
    }
    return t;
}

constexpr Table kShuffle = laneShuffle();
constexpr Table kLowParts = lowPartMask();
// x = [bytes 16..31 | 32..47]: into vector 0 (bytes 0..31) and vector 1 (32..63).
alignas(32) constexpr std::array<uint8_t, 32> kCross0 = crossing(0, 16, 32);
alignas(32) constexpr std::array<uint8_t, 32> kCross1 = crossing(32, 16, 32);
// z = vector 3 with its lanes exchanged, [bytes 112..127 | 96..111].
alignas(32) constexpr std::array<uint8_t, 32> kCross3 = crossing(96, 112, 96);

constexpr bool everyCrossingCovered() {
    for (size_t i = 0; i < kBlockBytes; i++) {
        if (sourceByte(i) / 16 == i / 16) continue;
        size_t j = i % 32;
        bool covered = (i < 32 && kCross0[j] != kZero) ||
                       (i >= 32 && i < 64 && kCross1[j] != kZero) ||
                       (i >= 96 && i < 128 && kCross3[j] != kZero);
        if (!covered) return false;
    }
    return true;
}
static_assert(everyCrossingCovered(), "a swapped pair split by a lane border is not repaired");

__attribute__((target("avx2"))) inline __m256i load256(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline __m128i load128(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// Exchanges bits 2-3 with bits 4-5 where `mask` has 0x0c; a 16-bit shift is fine because the
// bits it carries across a byte border are masked away.
__attribute__((target("avx2"))) inline __m256i swapLowParts256(__m256i v, __m256i mask) {
    __m256i t = _mm256_and_si256(_mm256_xor_si256(v, _mm256_srli_epi16(v, 2)), mask);
    return _mm256_xor_si256(v, _mm256_or_si256(t, _mm256_slli_epi16(t, 2)));
}

__attribute__((target("avx2"))) inline __m128i swapLowParts128(__m128i v, __m128i mask) {
    __m128i t = _mm_and_si128(_mm_xor_si128(v, _mm_srli_epi16(v, 2)), mask);
    return _mm_xor_si128(v, _mm_or_si128(t, _mm_slli_epi16(t, 2)));
}

__attribute__((target("avx2"))) void swapRowAvx2(const uint8_t* src, uint8_t* dst, size_t groups) {
    const uint8_t* shuffle = kShuffle.bytes.data();
    const uint8_t* low = kLowParts.bytes.data();
    for (; groups >= kBlockGroups; groups -= kBlockGroups, src += kBlockBytes, dst += kBlockBytes) {
        __m256i v0 = swapLowParts256(load256(src), load256(low));
        __m256i v1 = swapLowParts256(load256(src + 32), load256(low + 32));
        __m256i v2 = swapLowParts256(load256(src + 64), load256(low + 64));
        __m256i v3 = swapLowParts256(load256(src + 96), load256(low + 96));
        __m256i v4 = swapLowParts256(load256(src + 128), load256(low + 128));
        __m256i x = _mm256_permute2x128_si256(v0, v1, 0x21);
        __m256i z = _mm256_permute2x128_si256(v3, v3, 0x01);
        __m256i o0 = _mm256_or_si256(_mm256_shuffle_epi8(v0, load256(shuffle)),
                                     _mm256_shuffle_epi8(x, load256(kCross0.data())));
        __m256i o1 = _mm256_or_si256(_mm256_shuffle_epi8(v1, load256(shuffle + 32)),
                                     _mm256_shuffle_epi8(x, load256(kCross1.data())));
        __m256i o2 = _mm256_shuffle_epi8(v2, load256(shuffle + 64));
        __m256i o3 = _mm256_or_si256(_mm256_shuffle_epi8(v3, load256(shuffle + 96)),
                                     _mm256_shuffle_epi8(z, load256(kCross3.data())));
        __m256i o4 = _mm256_shuffle_epi8(v4, load256(shuffle + 128));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), o0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), o1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 64), o2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 96), o3);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 128), o4);
    }
    // Half a block in 128-bit vectors, where only the border 31|32 splits a pair.
    if (groups >= kHalfGroups) {
        __m128i v0 = swapLowParts128(load128(src), load128(low));
        __m128i v1 = swapLowParts128(load128(src + 16), load128(low + 16));
        __m128i v2 = swapLowParts128(load128(src + 32), load128(low + 32));
        __m128i v3 = swapLowParts128(load128(src + 48), load128(low + 48));
        __m128i v4 = swapLowParts128(load128(src + 64), load128(low + 64));
        __m128i o1 = _mm_or_si128(_mm_shuffle_epi8(v1, load128(shuffle + 16)),
                                  _mm_shuffle_epi8(v2, load128(kCross0.data() + 16)));
        __m128i o2 = _mm_or_si128(_mm_shuffle_epi8(v2, load128(shuffle + 32)),
                                  _mm_shuffle_epi8(v1, load128(kCross1.data())));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(v0, load128(shuffle)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), o1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), o2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48),
                         _mm_shuffle_epi8(v3, load128(shuffle + 48)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 64),
                         _mm_shuffle_epi8(v4, load128(shuffle + 64)));
        groups -= kHalfGroups;
        src += kHalfGroups * raw10::kGroupBytes;
        dst += kHalfGroups * raw10::kGroupBytes;
    }
    swapGroups(src, dst, groups);
}

RowSwap pickRowSwap() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? swapRowAvx2 : swapGroups;
}

#else

RowSwap pickRowSwap() {
    return swapGroups;
}

#endif

int remosaicFrame(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height) {
    if (src == nullptr || dst == nullptr) return kRefused;
    if (width == 0 || height == 0 || width % 4 != 0 || height % 4 != 0) return kRefused;
    size_t rowBytes = raw10::rowBytes(width);
    size_t frameBytes = raw10::frameBytes(width, height);
    uintptr_t s = reinterpret_cast<uintptr_t>(src);
    uintptr_t d = reinterpret_cast<uintptr_t>(dst);
    if (s < d + frameBytes && d < s + frameBytes) return kRefused;  // rows would be overwritten

    static const RowSwap swapRow = pickRowSwap();
    // Walk the source in order and place each row (the row exchange is its own inverse): reading
    // in order keeps the hardware prefetcher streaming, which a 0, 2, 1, 3 walk defeats.
    for (uint32_t y = 0; y < height; y++) {
        uint32_t inBand = y % 4;
        uint32_t out = inBand == 1 ? y + 1 : inBand == 2 ? y - 1 : y;
        swapRow(src + y * rowBytes, dst + out * rowBytes, width / raw10::kGroupPixels);
    }
    return kOk;
}

uint8_t* address(uint64_t addr) {
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(addr));
}

}  // namespace

extern "C" {

REMOSAICLIB_EXPORT int Initialize_run4pixel(LibGainmapGenParam* param, void* port_params,
                                            LibGainmapGenResult* result) {
    if (param == nullptr || result == nullptr) return kRefused;
    const Region eep = region(param->eep_addr, param->eep_size);
    const Region sensorEep = region(param->sensor_eep_addr, param->sensor_eep_size);
    const Region pdEep = region(param->pd_eep_addr, param->pd_eep_size);
    const Region ggcEep = region(param->ggc_eep_addr, param->ggc_eep_size);

    if (eep.present()) {
        fillUnity(result->xtalk_gainmap_addr, xtalkSamples(param->full_width, param->full_height));
    }

    // Without the port block the sizes the server chose for these maps are unknown.
    int pd = kSkipped;
    if (port_params != nullptr) {
        const PortTable port0(port_params, 0);
        const PortTable port1(port_params, 1);
        if (sensorEep.present()) {
            uint32_t n = sensorXtalkCount(port1.entries, param->sensor_eep_size);
            fillUnity(result->sxtalk_gainmap_addr, sensorMapWidth(n));
            fillUnity(result->scluster_gainmap_addr,
                      sensorMapWidth(sensorClusterCount(port1.entries)));
        }
        if (pdEep.present()) {
            pd = fillUnity(result->pdxtalk_gainmap_addr, samples(pdXtalkMapSize(port0.entries)));
        }
        // A set GGC bit (user_mode bit 8) means the server allocated no GGC map.
        if (ggcEep.present() && param->ggc == 0) {
            fillUnity(result->ggc_gainmap_addr, samples(ggcMapSize(port1.entries)));
        }
    }

    result->pd_xtc_status = !pdEep.present() ? kPdAbsent : pd == kOk ? kPdBuilt : kPdUnusable;
    result->gainmap_result[0] = checksum(eep);
    result->gainmap_result[1] = checksum(sensorEep);
    return kOk;
}

REMOSAICLIB_EXPORT int Run_4pixelproc(LibProcessParam* param, void* port_params,
                                      LibProcessResult* result) {
    (void)port_params;
    if (param == nullptr || result == nullptr) return kRefused;
    // Odd offsets would split the 2x2 clusters; even ones leave the tile grid where it is.
    if (param->crop_x % 2 != 0 || param->crop_y % 2 != 0) return kRefused;
    return remosaicFrame(address(param->src_addr), address(result->dst_addr), param->curr_width,
                         param->curr_height);
}

REMOSAICLIB_EXPORT int DeInitialize_run4pixel() {
    return kOk;
}

REMOSAICLIB_EXPORT int XTCgainMapGen(const uint8_t* eep, uint8_t* gainmap, uint32_t full_width,
                                     uint32_t full_height, uint32_t arg4, uint32_t eep_size,
                                     uint64_t arg6, uint64_t arg7, int32_t xtc_type,
                                     int32_t bayer_order, int32_t* out) {
    (void)arg4;
    (void)arg6;
    (void)arg7;
    (void)xtc_type;
    (void)bayer_order;
    const Region r{eep, eep_size};
    if (!r.present()) return kSkipped;
    if (out != nullptr) *out = checksum(r);
    return fillUnity(reinterpret_cast<uintptr_t>(gainmap), xtalkSamples(full_width, full_height));
}

REMOSAICLIB_EXPORT int Run4PixelInit(uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t,
                                     int32_t, int32_t, int32_t, uint8_t*, int32_t, int32_t*,
                                     int32_t*, int32_t*, int32_t*, int32_t*, int32_t, int32_t,
                                     int32_t, int32_t, int32_t*, int32_t*) {
    return kOk;
}

REMOSAICLIB_EXPORT int Run4PixelProc(uint8_t* src, uint8_t* dst, uint32_t curr_width,
                                     uint32_t curr_height, int32_t, int32_t, int32_t, int32_t,
                                     int32_t, int32_t, int32_t, uint8_t*, int32_t, int32_t*,
                                     int32_t*, int32_t*, int32_t*, int32_t*, int32_t, int32_t,
                                     int32_t, int32_t, int32_t*, int32_t*) {
    return remosaicFrame(src, dst, curr_width, curr_height);
}

REMOSAICLIB_EXPORT int Run4PixelDeInit(int32_t) {
    return kOk;
}

}  // extern "C"

static_assert(std::is_same_v<decltype(&Initialize_run4pixel), Initialize_run4pixel_t>, "type");
static_assert(std::is_same_v<decltype(&Run_4pixelproc), Run_4pixelproc_t>, "type");
static_assert(std::is_same_v<decltype(&DeInitialize_run4pixel), DeInitialize_run4pixel_t>, "type");
static_assert(std::is_same_v<decltype(&XTCgainMapGen), XTCgainMapGen_t>, "type");
static_assert(std::is_same_v<decltype(&Run4PixelInit), Run4PixelInit_t>, "type");
static_assert(std::is_same_v<decltype(&Run4PixelProc), Run4PixelProc_t>, "type");
static_assert(std::is_same_v<decltype(&Run4PixelDeInit), Run4PixelDeInit_t>, "type");
