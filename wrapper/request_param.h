// Request records that the client builds and the server reads, and the request numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace remosaic {

// A request travels as one flat struct that begins with this header, and the number in it tells
// the receiver which struct it really is. makeRequest gives the sender a cleared record to fill,
// which is then passed on as a header reference. RemosaicServer::receive casts that reference back
// down by the number alone, so number and record type must agree. Image and EEPROM bytes stay
// outside the records, which carry addresses and sizes. Compile-time checks at the end hold the
// byte layout in place.
struct RequestParamHeader {
    uint32_t num;
};

// The switch in receive() pairs each value with a handler and a record type. 3 is unassigned, so a
// request carrying it lands in the default branch and returns -1.
constexpr uint32_t REQUEST_INIT = 1;
constexpr uint32_t REQUEST_GAINMAP_GEN = 2;
constexpr uint32_t REQUEST_PROCESS_PARAM_SET = 4;
constexpr uint32_t REQUEST_PROCESS_GAIN_SET = 5;
constexpr uint32_t REQUEST_PROCESS = 6;
constexpr uint32_t REQUEST_DEINIT = 7;

// Read only until an init succeeds; while INIT_DONE is set, doInit returns success without looking
// at the fields.
struct RequestInitParam : RequestParamHeader {
    // Kept by the server as image_width and image_height; the store's own full_width and
    // full_height come from quad50 constants.
    uint64_t full_width;
    uint64_t full_height;
    uint64_t curr_width;
    uint64_t curr_height;
    uint32_t bayer_order;
    int32_t pedestal;
    // Must lie in 0 to kCameraCount - 1, or setupLibrary fails the init.
    int32_t camera_number;
};

// Four EEPROM regions, each an fd, address and size. A size of 0 makes the server skip that region
// and allocate no map for it.
struct RequestGainmapGenParam : RequestParamHeader {
    int32_t eep_fd;
    // The server records this address and not the bytes behind it, so the buffer must stay valid
    // while the generation runs.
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

// Holds for one completed frame: doProcess then clears the flag, and a frame without a new set
// uses 1024 for all four gains.
struct RequestProcessParamSetParam : RequestParamHeader {
    int32_t wb_gain[4];  // Gr, R, B, Gb
    int32_t reserved;
};

// Also used up by a completed frame; without a new set the three gains fall back to 1.
struct RequestProcessGainSetGain : RequestParamHeader {
    int32_t total_gain;
    int32_t analog_gain;
    int32_t digital_gain;
};

struct RequestProcessParam : RequestParamHeader {
    int32_t src_fd;
    int32_t dst_fd;
    // doProcess rejects a frame whose source or destination address is 65536 or lower, which
    // includes null.
    uint8_t* src_addr;
    uint8_t* dst_addr;
    uint64_t src_size;
    uint64_t dst_size;
};

struct RequestDeinitParam : RequestParamHeader {};

// A record with every byte zero and its number set, ready to be filled and sent.
template <typename Record>
Record makeRequest(uint32_t num) {
    static_assert(std::is_base_of_v<RequestParamHeader, Record>, "not a request record");
    Record request;
    // Clears the padding as well as the fields. A size left unset reads as 0, but an unset fd
    // reads as descriptor 0, not as -1.
    memset(static_cast<void*>(&request), 0, sizeof(request));
    request.num = num;
    return request;
}

// The layouts, pinned field by field for the 64-bit target. Senders clear records with memset,
// which only a trivially copyable type allows.
static_assert(sizeof(void*) == 8, "the request records are laid out for the 64-bit target");

// The type check catches changes that move nothing, such as int32_t becoming uint32_t.
#define REMOSAIC_PIN_FIELD(Record, member, offset, Type)                                 \
    static_assert(offsetof(Record, member) == (offset), #Record "::" #member " offset"); \
    static_assert(std::is_same_v<decltype(Record::member), Type>, #Record "::" #member " type")
// The number must sit at offset 0 because receive() reads it before it knows the record type.
#define REMOSAIC_PIN_RECORD(Record, size)                         \
    static_assert(sizeof(Record) == (size), #Record " size");     \
    static_assert(offsetof(Record, num) == 0, #Record " header"); \
    static_assert(std::is_trivially_copyable_v<Record>, #Record " must be trivially copyable")

// The records extend the header by derivation, so they are not standard-layout; offsetof on
// them is still exact, as no virtual base is involved.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

REMOSAIC_PIN_RECORD(RequestParamHeader, 4);
REMOSAIC_PIN_FIELD(RequestParamHeader, num, 0, uint32_t);

// The fields end at byte 52 and 8-byte alignment rounds the size up to 56. A 4-byte field appended
// there would leave the size unchanged, so a new field needs its own pin.
REMOSAIC_PIN_RECORD(RequestInitParam, 56);
REMOSAIC_PIN_FIELD(RequestInitParam, full_width, 8, uint64_t);
REMOSAIC_PIN_FIELD(RequestInitParam, full_height, 16, uint64_t);
REMOSAIC_PIN_FIELD(RequestInitParam, curr_width, 24, uint64_t);
REMOSAIC_PIN_FIELD(RequestInitParam, curr_height, 32, uint64_t);
REMOSAIC_PIN_FIELD(RequestInitParam, bayer_order, 40, uint32_t);
REMOSAIC_PIN_FIELD(RequestInitParam, pedestal, 44, int32_t);
REMOSAIC_PIN_FIELD(RequestInitParam, camera_number, 48, int32_t);

REMOSAIC_PIN_RECORD(RequestGainmapGenParam, 96);
REMOSAIC_PIN_FIELD(RequestGainmapGenParam, eep_fd, 4, int32_t);
REMOSAIC_PIN_FIELD(RequestGainmapGenParam, eep_addr, 8, uint8_t*);
REMOSAIC_PIN_FIELD(RequestGainmapGenParam, eep_size, 16, uint64_t);
REMOSAIC_PIN_FIELD(RequestGainmapGenParam, sensor_eep_fd, 24, int32_t);
// The fd ends at byte 28, so 4 bytes of padding precede the pointer.
REMOSAIC_PIN_FIELD(RequestGainmapGenParam, sensor_eep_addr, 32, uint8_t*);
REMOSAIC_PIN_FIELD(RequestGainmapGenParam, sensor_eep_size, 40, uint64_t);
REMOSAIC_PIN_FIELD(RequestGainmapGenParam, pd_eep_fd, 48, int32_t);
REMOSAIC_PIN_FIELD(RequestGainmapGenParam, pd_eep_addr, 56, uint8_t*);
REMOSAIC_PIN_FIELD(RequestGainmapGenParam, pd_eep_size, 64, uint64_t);
REMOSAIC_PIN_FIELD(RequestGainmapGenParam, ggc_eep_fd, 72, int32_t);
REMOSAIC_PIN_FIELD(RequestGainmapGenParam, ggc_eep_addr, 80, uint8_t*);
REMOSAIC_PIN_FIELD(RequestGainmapGenParam, ggc_eep_size, 88, uint64_t);

REMOSAIC_PIN_RECORD(RequestProcessParamSetParam, 24);
// Four gains of 4 bytes fill bytes 4 to 19; the array type pins their count too.
REMOSAIC_PIN_FIELD(RequestProcessParamSetParam, wb_gain, 4, int32_t[4]);
REMOSAIC_PIN_FIELD(RequestProcessParamSetParam, reserved, 20, int32_t);

REMOSAIC_PIN_RECORD(RequestProcessGainSetGain, 16);
REMOSAIC_PIN_FIELD(RequestProcessGainSetGain, total_gain, 4, int32_t);
REMOSAIC_PIN_FIELD(RequestProcessGainSetGain, analog_gain, 8, int32_t);
REMOSAIC_PIN_FIELD(RequestProcessGainSetGain, digital_gain, 12, int32_t);

REMOSAIC_PIN_RECORD(RequestProcessParam, 48);
REMOSAIC_PIN_FIELD(RequestProcessParam, src_fd, 4, int32_t);
REMOSAIC_PIN_FIELD(RequestProcessParam, dst_fd, 8, int32_t);
// The two fds end at byte 12, and the pointer moves up to the next multiple of 8.
REMOSAIC_PIN_FIELD(RequestProcessParam, src_addr, 16, uint8_t*);
REMOSAIC_PIN_FIELD(RequestProcessParam, dst_addr, 24, uint8_t*);
REMOSAIC_PIN_FIELD(RequestProcessParam, src_size, 32, uint64_t);
REMOSAIC_PIN_FIELD(RequestProcessParam, dst_size, 40, uint64_t);

REMOSAIC_PIN_RECORD(RequestDeinitParam, 4);

#pragma GCC diagnostic pop
#undef REMOSAIC_PIN_FIELD
#undef REMOSAIC_PIN_RECORD

}  // namespace remosaic
