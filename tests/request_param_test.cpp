// Request records: the header starts every record, the request numbers, and the request builder.
#include "wrapper/request_param.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>

using namespace remosaic;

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

// Every byte but the number is zero, the padding after the fds and after camera_number included.
template <typename Record>
void expectZeroedBut(uint32_t num) {
    const Record request = makeRequest<Record>(num);
    EXPECT_EQ(num, request.num);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&request);
    for (size_t i = sizeof(RequestParamHeader); i < sizeof(request); i++) {
        ASSERT_EQ(0, bytes[i]) << "byte " << i;
    }
}

TEST(RequestParamTest, BuilderSetsTheNumberAndZeroesTheRest) {
    expectZeroedBut<RequestInitParam>(REQUEST_INIT);
    expectZeroedBut<RequestGainmapGenParam>(REQUEST_GAINMAP_GEN);
    expectZeroedBut<RequestProcessParam>(3);
    expectZeroedBut<RequestDeinitParam>(REQUEST_DEINIT);
}
