// Synthetic test scene rendered as a quad-pixel RAW10 frame and as the Bayer frame it must become.
#pragma once

#include <cstdint>

namespace camera_host {

// Colour filter at the top-left 2x2 of a Bayer tile for each Bayer order: RGGB, GRBG, GBRG, BGGR.
const char* bayerOrderName(unsigned bayerOrder);

// Flat colour patches over the upper two thirds, a grey ramp below; each colour holds one value
// per 4x4 tile, so the quad-pixel frame has one value per 2x2 cluster. Pixel values lie in
// pedestal..1023. `frame` holds raw10 frameBytes(width, height) bytes; sides multiples of 4.
void renderQuad(uint8_t* frame, uint32_t width, uint32_t height, unsigned bayerOrder,
                uint16_t pedestal);
void renderBayer(uint8_t* frame, uint32_t width, uint32_t height, unsigned bayerOrder,
                 uint16_t pedestal);

// The Bayer frame that the pixel swap makes of any quad-pixel frame: within every 4x4 tile
// rows 1 and 2 change places, and so do columns 1 and 2.
void swapQuadToBayer(const uint8_t* quad, uint8_t* bayer, uint32_t width, uint32_t height);

}  // namespace camera_host
