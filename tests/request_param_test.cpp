// Request records: field order, widths and signedness on the 64-bit target; request numbers.
#include "wrapper/request_param.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

using namespace remosaic;

static_assert(sizeof(void*) == 8, "the layouts below are those of the 64-bit target");

namespace {

enum Kind { kUnsigned, kSigned, kPointer };

template <typename T>
constexpr Kind kindOf() {
    using Element = std::remove_all_extents_t<T>;
    return std::is_pointer<Element>::value ? kPointer
                                           : (std::is_signed<Element>::value ? kSigned : kUnsigned);
}

struct Field {
    const char* name;
    size_t offset;
    size_t width;
    Kind kind;
    size_t expectedOffset;
    size_t expectedWidth;
    Kind expectedKind;
};

// The records extend the header by derivation, which makes them non-standard-layout; offsetof
// on them is still exact with GCC and Clang, as no virtual base is involved.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define FIELD(Record, member, offset, width, kind)                              \
    Field {                                                                     \
#Record "::" #member, offsetof(Record, member), sizeof(Record::member), \
            kindOf < decltype(Record::member)>(), offset, width, kind           \
    }

const Field kFields[] = {
    FIELD(RequestParamHeader, num, 0, 4, kUnsigned),

    FIELD(RequestInitParam, num, 0, 4, kUnsigned),
    FIELD(RequestInitParam, full_width, 8, 8, kUnsigned),
    FIELD(RequestInitParam, full_height, 16, 8, kUnsigned),
    FIELD(RequestInitParam, curr_width, 24, 8, kUnsigned),
    FIELD(RequestInitParam, curr_height, 32, 8, kUnsigned),
    FIELD(RequestInitParam, bayer_order, 40, 4, kUnsigned),
    FIELD(RequestInitParam, pedestal, 44, 4, kSigned),
    FIELD(RequestInitParam, camera_number, 48, 4, kSigned),

    FIELD(RequestGainmapGenParam, num, 0, 4, kUnsigned),
    FIELD(RequestGainmapGenParam, eep_fd, 4, 4, kSigned),
    FIELD(RequestGainmapGenParam, eep_addr, 8, 8, kPointer),
    FIELD(RequestGainmapGenParam, eep_size, 16, 8, kUnsigned),
    FIELD(RequestGainmapGenParam, sensor_eep_fd, 24, 4, kSigned),
    FIELD(RequestGainmapGenParam, sensor_eep_addr, 32, 8, kPointer),
    FIELD(RequestGainmapGenParam, sensor_eep_size, 40, 8, kUnsigned),
    FIELD(RequestGainmapGenParam, pd_eep_fd, 48, 4, kSigned),
    FIELD(RequestGainmapGenParam, pd_eep_addr, 56, 8, kPointer),
    FIELD(RequestGainmapGenParam, pd_eep_size, 64, 8, kUnsigned),
    FIELD(RequestGainmapGenParam, ggc_eep_fd, 72, 4, kSigned),
    FIELD(RequestGainmapGenParam, ggc_eep_addr, 80, 8, kPointer),
    FIELD(RequestGainmapGenParam, ggc_eep_size, 88, 8, kUnsigned),

    FIELD(RequestProcessParamSetParam, num, 0, 4, kUnsigned),
    FIELD(RequestProcessParamSetParam, wb_gain, 4, 16, kSigned),
    FIELD(RequestProcessParamSetParam, reserved, 20, 4, kSigned),

    FIELD(RequestProcessGainSetGain, num, 0, 4, kUnsigned),
    FIELD(RequestProcessGainSetGain, total_gain, 4, 4, kSigned),
    FIELD(RequestProcessGainSetGain, analog_gain, 8, 4, kSigned),
    FIELD(RequestProcessGainSetGain, digital_gain, 12, 4, kSigned),

    FIELD(RequestProcessParam, num, 0, 4, kUnsigned),
    FIELD(RequestProcessParam, src_fd, 4, 4, kSigned),
    FIELD(RequestProcessParam, dst_fd, 8, 4, kSigned),
    FIELD(RequestProcessParam, src_addr, 16, 8, kPointer),
    FIELD(RequestProcessParam, dst_addr, 24, 8, kPointer),
    FIELD(RequestProcessParam, src_size, 32, 8, kUnsigned),
    FIELD(RequestProcessParam, dst_size, 40, 8, kUnsigned),

    FIELD(RequestDeinitParam, num, 0, 4, kUnsigned),
};

#undef FIELD
#pragma GCC diagnostic pop

}  // namespace

TEST(RequestParamTest, FieldsSitAtTheirOffsetsWithTheirWidths) {
    for (const Field& field : kFields) {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(field.expectedOffset, field.offset);
        EXPECT_EQ(field.expectedWidth, field.width);
        EXPECT_EQ(field.expectedKind, field.kind);
    }
}

TEST(RequestParamTest, RecordSizes) {
    const struct {
        const char* name;
        size_t size;
        size_t expected;
    } cases[] = {
        {"RequestParamHeader", sizeof(RequestParamHeader), 4},
        {"RequestInitParam", sizeof(RequestInitParam), 56},
        {"RequestGainmapGenParam", sizeof(RequestGainmapGenParam), 96},
        {"RequestProcessParamSetParam", sizeof(RequestProcessParamSetParam), 24},
        {"RequestProcessGainSetGain", sizeof(RequestProcessGainSetGain), 16},
        {"RequestProcessParam", sizeof(RequestProcessParam), 48},
        {"RequestDeinitParam", sizeof(RequestDeinitParam), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.size);
    }
}

// The server reads the record behind a header reference: the header must be the record's start.
TEST(RequestParamTest, HeaderIsTheStartOfEveryRecord) {
    RequestInitParam init{};
    RequestGainmapGenParam gainmap{};
    RequestProcessParamSetParam wb{};
    RequestProcessGainSetGain gain{};
    RequestProcessParam process{};
    RequestDeinitParam deinit{};
    const void* records[] = {&init, &gainmap, &wb, &gain, &process, &deinit};
    const RequestParamHeader* headers[] = {&init, &gainmap, &wb, &gain, &process, &deinit};
    for (size_t i = 0; i < 6; i++) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(records[i], static_cast<const void*>(headers[i]));
    }
    EXPECT_EQ(&init, &static_cast<const RequestInitParam&>(*headers[0]));
}

TEST(RequestParamTest, RequestNumbers) {
    static_assert(std::is_same<const uint32_t, decltype(REQUEST_INIT)>::value, "type of num");
    static_assert(std::is_same<uint32_t, decltype(RequestParamHeader::num)>::value, "num");
    const struct {
        const char* name;
        uint32_t value;
        uint32_t expected;
    } cases[] = {
        {"REQUEST_INIT", REQUEST_INIT, 1},
        {"REQUEST_GAINMAP_GEN", REQUEST_GAINMAP_GEN, 2},
        {"REQUEST_PROCESS_PARAM_SET", REQUEST_PROCESS_PARAM_SET, 4},
        {"REQUEST_PROCESS_GAIN_SET", REQUEST_PROCESS_GAIN_SET, 5},
        {"REQUEST_PROCESS", REQUEST_PROCESS, 6},
        {"REQUEST_DEINIT", REQUEST_DEINIT, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.value);
    }
}
