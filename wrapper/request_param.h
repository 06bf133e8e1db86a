// Request records that the client builds and the server reads, and the request numbers.
#pragma once

#include <cstdint>

namespace remosaic {

struct RequestParamHeader {
    uint32_t num;
};

constexpr uint32_t REQUEST_INIT = 1;
constexpr uint32_t REQUEST_GAINMAP_GEN = 2;
constexpr uint32_t REQUEST_PROCESS_PARAM_SET = 4;
constexpr uint32_t REQUEST_PROCESS_GAIN_SET = 5;
constexpr uint32_t REQUEST_PROCESS = 6;
constexpr uint32_t REQUEST_DEINIT = 7;

struct RequestInitParam : RequestParamHeader {
    uint64_t full_width;
    uint64_t full_height;
    uint64_t curr_width;
    uint64_t curr_height;
    uint32_t bayer_order;
    int32_t pedestal;
    int32_t camera_number;
};

struct RequestGainmapGenParam : RequestParamHeader {
    int32_t eep_fd;
    uint8_t* eep_addr;
    uint64_t eep_size;
    int32_t sensor_eep_fd;
    uint8_t* sensor_eep_addr;
    uint64_t sensor_eep_size;
    int32_t pd_eep_fd;
    uint8_t* pd_eep_addr;
    uint64_t pd_eep_size;
    int32_t ggc_eep_fd;
    uint8_t* ggc_eep_addr;
    uint64_t ggc_eep_size;
};

struct RequestProcessParamSetParam : RequestParamHeader {
    int32_t wb_gain[4];  // Gr, R, B, Gb
    int32_t reserved;
};

struct RequestProcessGainSetGain : RequestParamHeader {
    int32_t total_gain;
    int32_t analog_gain;
    int32_t digital_gain;
};

struct RequestProcessParam : RequestParamHeader {
    int32_t src_fd;
    int32_t dst_fd;
    uint8_t* src_addr;
    uint8_t* dst_addr;
    uint64_t src_size;
    uint64_t dst_size;
};

struct RequestDeinitParam : RequestParamHeader {};

}  // namespace remosaic
