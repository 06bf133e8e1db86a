// Synthetic test scene rendered as a quad-pixel RAW10 frame and as the Bayer frame it must become.
#include "platform/camera_host/scene.h"

#include <cstddef>

#include "platform/remosaiclib/raw10.h"

namespace camera_host {

namespace {

namespace raw10 = remosaic::raw10;

// Filter colour at (x % 2, y % 2) of a Bayer tile, row by row.
const char* const kOrders[4] = {"RGGB", "GRBG", "GBRG", "BGGR"};

struct Colour {
    uint16_t r, g, b;  // 10-bit levels above the pedestal, full scale 1023
};

const Colour kPatches[] = {{900, 900, 900}, {800, 120, 100}, {110, 780, 130}, {90, 140, 820},
                           {760, 740, 120}, {420, 420, 420}, {40, 40, 40}};
constexpr uint32_t kPatchCount = sizeof(kPatches) / sizeof(kPatches[0]);

uint16_t sceneValue(char filter, uint32_t tileX, uint32_t tileY, uint32_t tilesX, uint32_t tilesY,
                    uint16_t pedestal) {
    uint32_t level;
    if (tileY * 3 < tilesY * 2) {
        const Colour& c = kPatches[tileX * kPatchCount / tilesX];
        level = filter == 'R' ? c.r : filter == 'G' ? c.g : c.b;
    } else {
        level = tilesX > 1 ? tileX * 1023 / (tilesX - 1) : 0;
    }
    return static_cast<uint16_t>(pedestal + level * (1023u - pedestal) / 1023u);
}

// Every pixel takes the scene's value for its filter colour in its 4x4 tile; `filterIndex`
// says where in the order's 2x2 pattern a pixel's colour is found.
template <typename FilterIndex>
void render(uint8_t* frame, uint32_t width, uint32_t height, unsigned bayerOrder, uint16_t pedestal,
            FilterIndex filterIndex) {
    const char* order = kOrders[bayerOrder & 3];
    size_t rowBytes = raw10::rowBytes(width);
    for (uint32_t y = 0; y < height; y++) {
        uint8_t* row = frame + y * rowBytes;
        for (uint32_t x = 0; x < width; x++) {
            char filter = order[filterIndex(x, y)];
            raw10::setPixel(row, x,
                            sceneValue(filter, x / 4, y / 4, width / 4, height / 4, pedestal));
        }
    }
}

uint32_t quadSource(uint32_t i) {
    return (i & 3) == 1 || (i & 3) == 2 ? i ^ 3 : i;
}

}  // namespace

const char* bayerOrderName(unsigned bayerOrder) {
    return bayerOrder < 4 ? kOrders[bayerOrder] : "?";
}

// A quad-pixel sensor repeats each filter colour over a 2x2 cluster.
void renderQuad(uint8_t* frame, uint32_t width, uint32_t height, unsigned bayerOrder,
                uint16_t pedestal) {
    render(frame, width, height, bayerOrder, pedestal,
           [](uint32_t x, uint32_t y) { return (y / 2 % 2) * 2 + x / 2 % 2; });
}

void renderBayer(uint8_t* frame, uint32_t width, uint32_t height, unsigned bayerOrder,
                 uint16_t pedestal) {
    render(frame, width, height, bayerOrder, pedestal,
           [](uint32_t x, uint32_t y) { return (y % 2) * 2 + x % 2; });
}

void swapQuadToBayer(const uint8_t* quad, uint8_t* bayer, uint32_t width, uint32_t height) {
    size_t rowBytes = raw10::rowBytes(width);
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t* from = quad + quadSource(y) * rowBytes;
        uint8_t* to = bayer + y * rowBytes;
        for (uint32_t x = 0; x < width; x++)
            raw10::setPixel(to, x, raw10::pixel(from, quadSource(x)));
    }
}

}  // namespace camera_host
