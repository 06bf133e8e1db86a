// Records and entry points exchanged with the algorithm library, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wrapper/port_layout.h"  // the block that travels with the record-based calls

namespace remosaic {

// Input of Initialize_run4pixel.
struct LibGainmapGenParam {
    // Addresses are carried as 64-bit integers rather than pointers, so the field widths do not
    // depend on the pointer size of the build. Each EEPROM block is an address followed by its
    // byte count.
    uint64_t eep_addr;
    uint32_t eep_size;
    // Names the four bytes between eep_size, which ends at 0x0c, and the next 64-bit address,
    // which must start on a multiple of 8 at 0x10. It is sent as zero.
    uint32_t reserved0;
    uint64_t pd_eep_addr;
    uint32_t pd_eep_size;
    uint32_t reserved1;
    uint64_t ggc_eep_addr;
    // No reserved field follows here, because curr_width also needs only 4-byte alignment and
    // starts right at 0x2c.
    uint32_t ggc_eep_size;
    uint32_t curr_width;
    uint32_t curr_height;
    // 0 or 1, taken from bit 1 of user_mode.
    uint32_t xtc;
    // 0 or 1, taken from bit 6 of user_mode.
    uint32_t pdxtc;
    // 0 or 1, taken from bit 8 of user_mode.
    uint32_t ggc;
    // 0 or 1, taken from bit 2 of user_mode.
    uint32_t user_mode_bit2;
    // The masked user_mode bits at their original position, so a set value need not be 1.
    uint32_t Bymode;
    // bayer_order comes before pedestal here, while LibProcessParam has them the other way round.
    // Both are int32_t, so a swap would compile without a warning.
    int32_t bayer_order;
    int32_t pedestal;
    uint32_t crop_en;
    uint32_t crop_x;
    uint32_t crop_y;
    uint32_t full_width;
    uint32_t full_height;
    // Fills 0x64 to 0x67 so that the 64-bit address after it starts at 0x68.
    uint32_t reserved2;
    uint64_t sensor_eep_addr;
    uint32_t sensor_eep_size;
    // Brings the record to 184 bytes: 0x74 is 116, and 116 + 68 = 184. A field carved out of this
    // space must shorten the array by its own size, so one new uint32_t would leave 64 bytes.
    uint8_t reserved3[68];
};

// Result of Initialize_run4pixel: buffer addresses in, status and results out.
struct LibGainmapGenResult {
    // The map addresses are set by the caller before the call, from the same store fields that
    // later fill LibProcessParam.
    uint64_t xtalk_gainmap_addr;
    uint64_t pdxtalk_gainmap_addr;
    uint64_t idx_map;
    uint64_t idx_map2;
    uint64_t ggc_gainmap_addr;
    uint32_t reserved0;
    // Zero before the call. runGainmapGen reads it afterwards and logs an error for values 2 to 5.
    int32_t pd_xtc_status;
    uint64_t reserved1;
    // These two maps sit apart from the other addresses, after the status and a reserved word, so
    // the addresses cannot be treated as one array.
    uint64_t sxtalk_gainmap_addr;
    uint64_t scluster_gainmap_addr;
    // Written by the library, saved in the store and handed back through the field of the same
    // name in LibProcessParam.
    int32_t gainmap_result[2];
    // Ends the record at 144 bytes: 0x50 is 80, and 80 + 64 = 144.
    uint8_t reserved2[64];
};

// Input of Run_4pixelproc.
struct LibProcessParam {
    // Only the address is passed. The record has no byte count for the frame, so its extent has to
    // follow from the geometry fields below.
    uint64_t src_addr;
    uint64_t reserved0;
    // The maps are the ones named in LibGainmapGenResult but in another order: ggc_gainmap_addr is
    // at 0x48 here and at 0x20 there. They must be copied field by field, never as a block.
    uint64_t xtalk_gainmap_addr;
    uint64_t pdxtalk_gainmap_addr;
    uint64_t reserved1;
    uint64_t idx_map;
    uint64_t idx_map2;
    uint64_t sxtalk_gainmap_addr;
    uint64_t scluster_gainmap_addr;
    uint64_t ggc_gainmap_addr;
    // The two values returned by the last Initialize_run4pixel call; zeros here would hide that
    // call's outcome from the library.
    int32_t gainmap_result[2];
    uint32_t curr_width;
    uint32_t curr_height;
    uint64_t reserved2;
    int32_t wb_gain[4];  // Gr, R, B, Gb
    // The order is analog, digital, total, whereas the store's ae_gain starts with the total.
    int32_t analog_gain;
    int32_t digital_gain;
    int32_t total_gain;
    // Swapped with bayer_order in comparison with LibGainmapGenParam.
    int32_t pedestal;
    int32_t bayer_order;
    uint32_t Bymode;
    int32_t fixed0;  // always 0
    uint32_t crop_en;
    uint32_t crop_x;
    uint32_t crop_y;
    uint32_t full_width;
    uint32_t full_height;
    int32_t fixed1;  // always 0
    // Fills 0xac to 0xaf so that the 64-bit field after it starts at 0xb0.
    uint32_t reserved3;
    uint64_t fixed2;  // always 0
    // Ends the record at 240 bytes: 0xb8 is 184, and 184 + 56 = 240.
    uint8_t reserved4[56];
};

// Result of Run_4pixelproc.
struct LibProcessResult {
    // Set by the caller before the call, even though the record is otherwise for the library's
    // answer.
    uint64_t dst_addr;
    // Room for the library up to byte 88. runRemosaic clears it before the call and does not read
    // it afterwards.
    uint8_t reserved[80];
};

// The library reads these records by offset, so a moved field must stop the build rather than
// corrupt a call. Widening eep_size to 64 bits, for example, would push reserved0 from 0x0c to
// 0x10 and pd_eep_addr from 0x10 to 0x18, and both checks would fail.
static_assert(offsetof(LibGainmapGenParam, eep_addr) == 0x00, "layout");
static_assert(offsetof(LibGainmapGenParam, eep_size) == 0x08, "layout");
static_assert(offsetof(LibGainmapGenParam, reserved0) == 0x0c, "layout");
static_assert(offsetof(LibGainmapGenParam, pd_eep_addr) == 0x10, "layout");
static_assert(offsetof(LibGainmapGenParam, pd_eep_size) == 0x18, "layout");
static_assert(offsetof(LibGainmapGenParam, reserved1) == 0x1c, "layout");
static_assert(offsetof(LibGainmapGenParam, ggc_eep_addr) == 0x20, "layout");
static_assert(offsetof(LibGainmapGenParam, ggc_eep_size) == 0x28, "layout");
static_assert(offsetof(LibGainmapGenParam, curr_width) == 0x2c, "layout");
static_assert(offsetof(LibGainmapGenParam, curr_height) == 0x30, "layout");
static_assert(offsetof(LibGainmapGenParam, xtc) == 0x34, "layout");
static_assert(offsetof(LibGainmapGenParam, pdxtc) == 0x38, "layout");
static_assert(offsetof(LibGainmapGenParam, ggc) == 0x3c, "layout");
static_assert(offsetof(LibGainmapGenParam, user_mode_bit2) == 0x40, "layout");
static_assert(offsetof(LibGainmapGenParam, Bymode) == 0x44, "layout");
static_assert(offsetof(LibGainmapGenParam, bayer_order) == 0x48, "layout");
static_assert(offsetof(LibGainmapGenParam, pedestal) == 0x4c, "layout");
static_assert(offsetof(LibGainmapGenParam, crop_en) == 0x50, "layout");
static_assert(offsetof(LibGainmapGenParam, crop_x) == 0x54, "layout");
static_assert(offsetof(LibGainmapGenParam, crop_y) == 0x58, "layout");
static_assert(offsetof(LibGainmapGenParam, full_width) == 0x5c, "layout");
static_assert(offsetof(LibGainmapGenParam, full_height) == 0x60, "layout");
static_assert(offsetof(LibGainmapGenParam, reserved2) == 0x64, "layout");
static_assert(offsetof(LibGainmapGenParam, sensor_eep_addr) == 0x68, "layout");
static_assert(offsetof(LibGainmapGenParam, sensor_eep_size) == 0x70, "layout");
static_assert(offsetof(LibGainmapGenParam, reserved3) == 0x74, "layout");
// The size check catches what the offsets cannot, a change in the last array. With 72 reserved
// bytes the record would end at 188 and be rounded up to 192.
static_assert(sizeof(LibGainmapGenParam) == 184, "layout");

// The library writes into this record, so a record that is too short would let it write past the
// caller's local variable.
static_assert(offsetof(LibGainmapGenResult, xtalk_gainmap_addr) == 0x00, "layout");
static_assert(offsetof(LibGainmapGenResult, pdxtalk_gainmap_addr) == 0x08, "layout");
static_assert(offsetof(LibGainmapGenResult, idx_map) == 0x10, "layout");
static_assert(offsetof(LibGainmapGenResult, idx_map2) == 0x18, "layout");
static_assert(offsetof(LibGainmapGenResult, ggc_gainmap_addr) == 0x20, "layout");
static_assert(offsetof(LibGainmapGenResult, reserved0) == 0x28, "layout");
static_assert(offsetof(LibGainmapGenResult, pd_xtc_status) == 0x2c, "layout");
static_assert(offsetof(LibGainmapGenResult, reserved1) == 0x30, "layout");
static_assert(offsetof(LibGainmapGenResult, sxtalk_gainmap_addr) == 0x38, "layout");
static_assert(offsetof(LibGainmapGenResult, scluster_gainmap_addr) == 0x40, "layout");
static_assert(offsetof(LibGainmapGenResult, gainmap_result) == 0x48, "layout");
static_assert(offsetof(LibGainmapGenResult, reserved2) == 0x50, "layout");
static_assert(sizeof(LibGainmapGenResult) == 144, "layout");

static_assert(offsetof(LibProcessParam, src_addr) == 0x00, "layout");
static_assert(offsetof(LibProcessParam, reserved0) == 0x08, "layout");
static_assert(offsetof(LibProcessParam, xtalk_gainmap_addr) == 0x10, "layout");
static_assert(offsetof(LibProcessParam, pdxtalk_gainmap_addr) == 0x18, "layout");
static_assert(offsetof(LibProcessParam, reserved1) == 0x20, "layout");
static_assert(offsetof(LibProcessParam, idx_map) == 0x28, "layout");
static_assert(offsetof(LibProcessParam, idx_map2) == 0x30, "layout");
static_assert(offsetof(LibProcessParam, sxtalk_gainmap_addr) == 0x38, "layout");
static_assert(offsetof(LibProcessParam, scluster_gainmap_addr) == 0x40, "layout");
static_assert(offsetof(LibProcessParam, ggc_gainmap_addr) == 0x48, "layout");
static_assert(offsetof(LibProcessParam, gainmap_result) == 0x50, "layout");
static_assert(offsetof(LibProcessParam, curr_width) == 0x58, "layout");
static_assert(offsetof(LibProcessParam, curr_height) == 0x5c, "layout");
static_assert(offsetof(LibProcessParam, reserved2) == 0x60, "layout");
// Four 32-bit gains take 16 bytes, which is why analog_gain follows at 0x78.
static_assert(offsetof(LibProcessParam, wb_gain) == 0x68, "layout");
static_assert(offsetof(LibProcessParam, analog_gain) == 0x78, "layout");
static_assert(offsetof(LibProcessParam, digital_gain) == 0x7c, "layout");
static_assert(offsetof(LibProcessParam, total_gain) == 0x80, "layout");
static_assert(offsetof(LibProcessParam, pedestal) == 0x84, "layout");
static_assert(offsetof(LibProcessParam, bayer_order) == 0x88, "layout");
static_assert(offsetof(LibProcessParam, Bymode) == 0x8c, "layout");
static_assert(offsetof(LibProcessParam, fixed0) == 0x90, "layout");
static_assert(offsetof(LibProcessParam, crop_en) == 0x94, "layout");
static_assert(offsetof(LibProcessParam, crop_x) == 0x98, "layout");
static_assert(offsetof(LibProcessParam, crop_y) == 0x9c, "layout");
static_assert(offsetof(LibProcessParam, full_width) == 0xa0, "layout");
static_assert(offsetof(LibProcessParam, full_height) == 0xa4, "layout");
static_assert(offsetof(LibProcessParam, fixed1) == 0xa8, "layout");
static_assert(offsetof(LibProcessParam, reserved3) == 0xac, "layout");
static_assert(offsetof(LibProcessParam, fixed2) == 0xb0, "layout");
static_assert(offsetof(LibProcessParam, reserved4) == 0xb8, "layout");
static_assert(sizeof(LibProcessParam) == 240, "layout");

// A single 8-byte address and 80 reserved bytes make up the 88 bytes checked below.
static_assert(offsetof(LibProcessResult, dst_addr) == 0x00, "layout");
static_assert(offsetof(LibProcessResult, reserved) == 0x08, "layout");
static_assert(sizeof(LibProcessResult) == 88, "layout");

// Entry points of the record-based generation.
using Initialize_run4pixel_t = int (*)(LibGainmapGenParam* param, void* port_params,
                                       LibGainmapGenResult* result);
using Run_4pixelproc_t = int (*)(LibProcessParam* param, void* port_params,
                                 LibProcessResult* result);
using DeInitialize_run4pixel_t = int (*)();

// Entry points of the argument-list generation.
using XTCgainMapGen_t = int (*)(const uint8_t* eep, uint8_t* gainmap, uint32_t full_width,
                                uint32_t full_height, uint32_t arg4, uint32_t eep_size,
                                uint64_t arg6, uint64_t arg7, int32_t xtc_type, int32_t bayer_order,
                                int32_t* out);
using Run4PixelInit_t = int (*)(uint32_t curr_width, uint32_t curr_height, int32_t wb_gr,
                                int32_t wb_r, int32_t wb_b, int32_t wb_gb, int32_t bit_depth,
                                int32_t pedestal, int32_t bayer_order, uint8_t* xtalk_gainmap,
                                int32_t user_mode, int32_t* out, int32_t* port0, int32_t* port1,
                                int32_t* port2, int32_t* port3, int32_t algorithm_type,
                                int32_t lib_param0, int32_t lib_param1, int32_t lib_param2,
                                int32_t* lib_out0, int32_t* lib_out1);
using Run4PixelProc_t = int (*)(uint8_t* src, uint8_t* dst, uint32_t curr_width,
                                uint32_t curr_height, int32_t wb_gr, int32_t wb_r, int32_t wb_b,
                                int32_t wb_gb, int32_t bit_depth, int32_t pedestal,
                                int32_t bayer_order, uint8_t* xtalk_gainmap, int32_t user_mode,
                                int32_t* out, int32_t* port0, int32_t* port1, int32_t* port2,
                                int32_t* port3, int32_t algorithm_type, int32_t lib_param0,
                                int32_t lib_param1, int32_t lib_param2, int32_t* lib_out0,
                                int32_t* lib_out1);
using Run4PixelDeInit_t = int (*)(int32_t algorithm_type);

}  // namespace remosaic
