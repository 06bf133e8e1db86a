// The port block handed to the algorithm library, the entries this library reads itself, and
// the gain-map sizes that follow from them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace remosaic {

// port0 to port3, 256 native signed 32-bit entries each, one after the other; zero bytes after.
constexpr size_t kPortTableEntries = 256;
constexpr size_t kPortTableBytes = kPortTableEntries * sizeof(int32_t);
constexpr size_t kPortTableCount = 4;
constexpr size_t kPortBlockSize = 6144;
static_assert(kPortTableCount * kPortTableBytes <= kPortBlockSize,
              "port tables overflow the block");

constexpr size_t portTableOffset(size_t table) {
    return table * kPortTableBytes;
}

// A layout entry holding this sizes its maps from further entries of the same table.
constexpr int32_t PORT_LAYOUT_FROM_TABLE = 4;

// Entries of port0 that size the phase-detection (PD) crosstalk map.
enum Port0Entry : size_t {
    PORT0_PD_WIDTH_1 = 129,
    PORT0_PD_WIDTH_2 = 130,
    PORT0_PD_WIDTH_3 = 131,      // with PORT0_PD_LAYOUT from the table; 2 otherwise
    PORT0_PD_HEIGHT_1 = 132,     // with PORT0_PD_LAYOUT from the table
    PORT0_PD_HEIGHT_2 = 133,     // with PORT0_PD_LAYOUT from the table
    PORT0_PD_HALF_HEIGHT = 142,  // otherwise
    PORT0_PD_LAYOUT = 200,
};

// Entries of port1 that size the GGC map and the two sensor maps.
enum Port1Entry : size_t {
    PORT1_GGC_LOGGED_1 = 0,  // the GGC error line shows these two, not the entries it tests
    PORT1_GGC_LOGGED_2 = 1,
    PORT1_GGC_WIDTH = 12,
    PORT1_GGC_HEIGHT_1 = 13,
    PORT1_GGC_HEIGHT_2 = 14,
    PORT1_SENSOR_LAYOUT = 200,
    PORT1_SENSOR_XTALK_COUNT = 210,    // with PORT1_SENSOR_LAYOUT from the table
    PORT1_SENSOR_CLUSTER_COUNT = 211,  // with PORT1_SENSOR_LAYOUT from the table
};

// A gain map's size in 2-byte samples.
struct GainmapSize {
    uint32_t width;
    uint32_t height;
};

// Entries are multiplied as unsigned 32-bit values, so a product wraps rather than overflows,
// the same way on both sides of the library boundary.
inline uint32_t portEntry(const int32_t* table, size_t index) {
    return static_cast<uint32_t>(table[index]);
}

// The crosstalk map: the full frame divided by the gain-map scale, which counts as 1 when it is
// not positive, so the map is never smaller than the frame calls for.
inline GainmapSize xtalkMapSize(uint64_t fullWidth, uint64_t fullHeight, int32_t scale) {
    uint64_t divisor = scale > 0 ? static_cast<uint64_t>(scale) : 1;
    return {static_cast<uint32_t>(fullWidth / divisor),
            static_cast<uint32_t>(fullHeight / divisor)};
}

inline GainmapSize pdXtalkMapSize(const int32_t* port0) {
    uint32_t width = portEntry(port0, PORT0_PD_WIDTH_1) * portEntry(port0, PORT0_PD_WIDTH_2);
    if (port0[PORT0_PD_LAYOUT] == PORT_LAYOUT_FROM_TABLE) {
        return {width * portEntry(port0, PORT0_PD_WIDTH_3),
                portEntry(port0, PORT0_PD_HEIGHT_1) * portEntry(port0, PORT0_PD_HEIGHT_2)};
    }
    return {width * 2, portEntry(port0, PORT0_PD_HALF_HEIGHT) * 2};
}

inline GainmapSize ggcMapSize(const int32_t* port1) {
    return {portEntry(port1, PORT1_GGC_WIDTH),
            portEntry(port1, PORT1_GGC_HEIGHT_1) * portEntry(port1, PORT1_GGC_HEIGHT_2)};
}

// Sample counts the two sensor maps are built from; each map is sensorMapWidth(count) x 1.
inline uint32_t sensorXtalkCount(const int32_t* port1, uint64_t sensorEepSize) {
    if (port1[PORT1_SENSOR_LAYOUT] == PORT_LAYOUT_FROM_TABLE) {
        return portEntry(port1, PORT1_SENSOR_XTALK_COUNT);
    }
    return static_cast<uint32_t>(sensorEepSize);
}

inline uint32_t sensorClusterCount(const int32_t* port1) {
    if (port1[PORT1_SENSOR_LAYOUT] == PORT_LAYOUT_FROM_TABLE) {
        return portEntry(port1, PORT1_SENSOR_CLUSTER_COUNT);
    }
    return 0;
}

inline uint32_t sensorMapWidth(uint32_t count) {
    return count / 2;
}

}  // namespace remosaic
