// Facts of the quad50 sensor and its camera module (camera 0), in one place for every user.
#pragma once

#include <cstdint>

namespace remosaic {
namespace quad50 {

// The full sensor frame, which init stores whatever size the caller gives.
constexpr uint64_t kFullWidth = 8160;
constexpr uint64_t kFullHeight = 6144;

// A smaller frame is centred in the full one when both its sides are multiples of this...
constexpr uint64_t kCropAlignment = 32;

// ...and otherwise has a window of its own only at these sizes.
struct CropWindow {
    uint64_t width;
    uint64_t height;
    uint32_t x;
    uint32_t y;
};
// 4080 x 3072 sits at x 2048, not at the centred 2040.
constexpr CropWindow kCropWindows[] = {{8160, 6120, 0, 12}, {4080, 3072, 2048, 1536}};

// The window of its own that a size has, or null when it has none.
constexpr const CropWindow* fixedCropWindow(uint64_t width, uint64_t height) {
    for (const CropWindow& window : kCropWindows) {
        if (window.width == width && window.height == height) return &window;
    }
    return nullptr;
}

// The camera module's EEPROM calibration data: four regions without gaps.
struct EepromRegion {
    uint64_t offset;
    uint64_t size;
};
constexpr uint64_t kEepromSize = 8006;
constexpr EepromRegion kEepRegion = {0, 2612};          // crosstalk
constexpr EepromRegion kSensorEepRegion = {2612, 768};  // sensor crosstalk and cluster
constexpr EepromRegion kPdEepRegion = {3380, 4000};     // phase-detection crosstalk
constexpr EepromRegion kGgcEepRegion = {7380, 626};     // GGC

static_assert(kSensorEepRegion.offset == kEepRegion.offset + kEepRegion.size, "gap");
static_assert(kPdEepRegion.offset == kSensorEepRegion.offset + kSensorEepRegion.size, "gap");
static_assert(kGgcEepRegion.offset == kPdEepRegion.offset + kPdEepRegion.size, "gap");
static_assert(kGgcEepRegion.offset + kGgcEepRegion.size == kEepromSize, "size");

// The full frame divided by this in each dimension gives the crosstalk gain map.
constexpr int32_t kGainmapScale = 4;

}  // namespace quad50
}  // namespace remosaic
