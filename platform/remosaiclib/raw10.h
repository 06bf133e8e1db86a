// Packed RAW10 layout shared by the stand-in algorithm library and the tests that check it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace remosaic {
namespace raw10 {

// Four pixels in five bytes: the four high 8-bit parts, then one byte of the four 2-bit low
// parts with pixel 0 in the lowest bits.
constexpr size_t kGroupPixels = 4;
constexpr size_t kGroupBytes = 5;

// Rows carry no padding, so a row is its groups and nothing else.
inline size_t rowBytes(uint32_t width) {
    return static_cast<size_t>(width) / kGroupPixels * kGroupBytes;
}

inline size_t frameBytes(uint32_t width, uint32_t height) {
    return rowBytes(width) * static_cast<size_t>(height);
}

inline uint16_t pixel(const uint8_t* row, uint32_t x) {
    const uint8_t* group = row + x / kGroupPixels * kGroupBytes;
    unsigned lane = x % kGroupPixels;
    return static_cast<uint16_t>((group[lane] << 2) | ((group[4] >> (2 * lane)) & 0x3));
}

inline void setPixel(uint8_t* row, uint32_t x, uint16_t value) {
    uint8_t* group = row + x / kGroupPixels * kGroupBytes;
    unsigned lane = x % kGroupPixels;
    group[lane] = static_cast<uint8_t>((value >> 2) & 0xff);
    group[4] =
        static_cast<uint8_t>((group[4] & ~(0x3u << (2 * lane))) | ((value & 0x3u) << (2 * lane)));
}

}  // namespace raw10
}  // namespace remosaic
