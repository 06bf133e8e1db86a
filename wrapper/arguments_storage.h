// The process-wide parameter and status store of the server, and its status report.
#pragma once

#include <cstdint>
#include <type_traits>

#include "wrapper/array.h"

namespace remosaic {

struct BufferInfo {
    int32_t fd;
    uint64_t addr;
    uint64_t numBytes;
};

enum StatusIndex {
    INIT_DONE = 0,
    GAINMAP_GEN_DONE = 1,
    PROCESS_PARAM_SET_DONE = 2,
    PROCESS_GAIN_SET_DONE = 3,
    PROCESS_DONE = 4,
    DEINIT_DONE = 5,
    STATUS_COUNT = 6,
};

// Bits of `user_mode` that mean something to this library.
enum UserModeBits : int32_t {
    USER_MODE_BYMODE = 0x1ff,  // the mode value the record-based library receives
    USER_MODE_XTC = 0x2,       // gain-map bypass
    USER_MODE_BIT2 = 0x4,
    USER_MODE_PDXTC = 0x40,
    USER_MODE_GGC = 0x100,  // leave the GGC region out of gain-map generation
};

// Plain record: created zero-filled by Singleton<ArgumentsStorage>, never constructed.
struct ArgumentsStorage {
    uint64_t full_width;
    uint64_t full_height;
    uint64_t image_width;
    uint64_t image_height;
    uint64_t curr_width;
    uint64_t curr_height;
    uint32_t crop_x;
    uint32_t crop_y;
    uint32_t crop_en;
    int32_t pedestal;
    int32_t bayer_order;
    int32_t ae_gain[3];  // total, analog, digital
    int32_t wb_gain[4];  // Gr, R, B, Gb
    int32_t algorithm_type;
    int32_t camera_number;
    int32_t user_mode;
    int32_t gainmap_scale;
    int32_t gainmap_result[2];
    BufferInfo src;
    BufferInfo dst;
    BufferInfo xtalk_gainmap;
    BufferInfo eep;
    BufferInfo sensor_eep;
    BufferInfo sxtalk_gainmap;
    BufferInfo scluster_gainmap;
    BufferInfo pdxtalk_gainmap;
    BufferInfo pd_eep;
    uint8_t* idx_map;
    uint8_t* idx_map2;
    uint8_t* port_params;
    BufferInfo ggc_gainmap;
    BufferInfo ggc_eep;
    Array<int, 256> port0;
    Array<int, 256> port1;
    Array<int, 256> port2;
    Array<int, 256> port3;
    bool status[STATUS_COUNT];
    char libname[64];
    int32_t xtc_type;
    int32_t lib_param[3];
    int32_t lib_out[2];

    void init();
    void cleanup();
    void setLibname(const char* name);
    // ORs the bypass property into user_mode; false (and nothing changed) when out of range.
    bool updateProperty();
    void print(const char* caller) const;
    void toString(char* buffer, unsigned long size, bool verbose) const;
};

// Cleared with memset and created zero-filled, which only a trivially copyable type allows.
static_assert(std::is_trivially_copyable_v<ArgumentsStorage>, "the store must stay a plain record");
static_assert(std::is_trivially_copyable_v<BufferInfo>, "buffer records are copied as bytes");

extern char gStatusText[4096];

}  // namespace remosaic
