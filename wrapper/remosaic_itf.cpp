// Exported interface: argument checks, client state, request building, retries and timing.
#include "wrapper/remosaic_itf.h"

#include <cstdlib>
#include <cstring>

#include "libs/quad50.h"
#include "wrapper/array.h"

using remosaic::Array;
using remosaic::Logcat;
using remosaic::LogTime;
using remosaic::makeRequest;
namespace quad50 = remosaic::quad50;
using remosaic::REMOSAIC_MODULE_CLIENT;
using remosaic::RemosaicProxy;
using remosaic::RemosaicWrapperService;
using remosaic::RequestParamHeader;
using remosaic::Singleton;

namespace remosaic {

// Checks the caller's arguments, saves them in file-level variables and turns each exported call
// into a request for the server behind a singleton proxy. The saved state exists so that work can
// be repeated: when a request returns -1, the init and gain-map steps are rebuilt from it and the
// request is sent once more. The exported functions store the values and run an _impl step under a
// timer; the _impl steps take their input from the saved state, apart from the frame buffers.
// Callers must run remosaic_init first, then the gain-map generation, then the gains and frames;
// remosaic_deinit clears the state and releases the proxy.
RemosaicWrapperService::RemosaicWrapperService() {}

RemosaicWrapperService::~RemosaicWrapperService() {}

// Hands the request to the server held in this object and returns its answer unchanged;
// requestService gives -1 the meaning of failure.
int RemosaicWrapperService::request(const RequestParamHeader& header) {
    return mServer.receive(header);
}

// Four decimals are printed, so 0.01234 seconds shows as 0.0123.
void Logcat::operator()(const char* name, double seconds) {
    REMOSAIC_LOGD(REMOSAIC_MODULE_CLIENT, "%s : %3.4f\n", name, seconds);
}

}  // namespace remosaic

namespace {

using Proxy = RemosaicProxy<RemosaicWrapperService>;

constexpr const char* kVersion = "v1.0.0_packed_64";

// The caller's Bayer order translated into the code the init request carries.
const Array<unsigned int, 4> bayer_order_map = {{2, 3, 0, 1}};

// Client state: the caller's parameters, kept for the retries.
int32_t curr_width;
int32_t curr_height;
// Unsigned, so the single upper-bound test in remosaic_init_impl is enough to guard the table
// lookup.
uint32_t bayer_order;
int32_t pedestal;
int32_t full_width;
int32_t full_height;
// remosaic_init sets it to 0 and remosaic_deinit to -1. Only number 0 has its EEPROM buffer split
// into regions.
int32_t camera_number;
// A malloc'd copy owned by this file. The retries may need the data long after the caller has
// given up its own buffer.
uint8_t* eep_buf_addr;
uint64_t eep_buf_size;
// Allocated bytes, as opposed to eep_buf_size, the bytes in use. After a call with 100 bytes and
// then one with 60, the size is 60 and the capacity still 100, so no new allocation was needed.
uint64_t eep_buf_capacity;
int16_t wb_gain[5];  // R, Gr, Gb, B, 0
int16_t total_gain;
int16_t analog_gain;
int16_t digital_gain;

// Runs one request step under the call timer.
template <typename Step>
auto timed(const char* name, Step step) {
    // The timer lives until step has returned, so the measured span includes any recovery and
    // retry. The auto return type lets steps that return void pass through as well.
    LogTime<Logcat> timer(name);
    return step();
}

}  // namespace

// A missing proxy and a failed check are both turned into -1. Other results of the request pass
// through, so callers compare with -1 and must not treat every non-zero value as a failure.
static int requestService(const RequestParamHeader& header) {
    Proxy* proxy = Singleton<Proxy>::get();
    if (proxy == nullptr) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_CLIENT, "Failde to get service instance\n");
        return -1;
    }
    int result = proxy->check();
    if (result != 0) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_CLIENT, "check return error : %d", result);
        return -1;
    }
    result = proxy->request(header);
    if (result == -1) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_CLIENT, "request return error : %d", result);
    }
    return result;
}

static void cleanupService() {
    Proxy* proxy = Singleton<Proxy>::get();
    if (proxy == nullptr) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_CLIENT, "Failde to get service instance\n");
        return;
    }
    // The proxy has to clean up before the singleton is released, because the pointer must not be
    // used after that.
    proxy->cleanup();
    Singleton<Proxy>::release();
}

void printVersion() {
    REMOSAIC_LOGI(REMOSAIC_MODULE_CLIENT, "version : %s", kVersion);
}

// Works from the saved state alone, so the recovery paths can call it again without the caller's
// help. The return value reports the argument checks, not the outcome of the request.
int remosaic_init_impl() {
    if (curr_width < 1 || curr_height < 1) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_CLIENT, "img_w = %d, img_h = %d", curr_width, curr_height);
        return -1;
    }
    // Must come before the lookup below, since Array does not check its index. Orders 0 to 3 pass.
    if (bayer_order >= bayer_order_map.size()) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_CLIENT, "Invalid argument! bayer order : %d\n",
                      static_cast<int>(bayer_order));
        return -1;
    }
    if (pedestal < 0) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_CLIENT, "pedestal = %d", pedestal);
        return -1;
    }

    auto request = makeRequest<remosaic::RequestInitParam>(remosaic::REQUEST_INIT);
    request.full_width = static_cast<uint64_t>(full_width);
    request.full_height = static_cast<uint64_t>(full_height);
    request.curr_width = static_cast<uint64_t>(curr_width);
    request.curr_height = static_cast<uint64_t>(curr_height);
    // The caller's order 0 is sent as 2, 1 as 3, 2 as 0 and 3 as 1.
    request.bayer_order = bayer_order_map[bayer_order];
    request.pedestal = pedestal;
    request.camera_number = camera_number;
    requestService(request);
    return 0;
}

// Uses the saved EEPROM copy, so remosaic_gainmap_gen and requestWithRecovery can both run it.
// Returns -1 for a refused argument or when the second attempt fails too, otherwise 0.
int remosaic_gainmap_gen_impl() {
    if (eep_buf_addr == nullptr) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_CLIENT, "Invalid argument! eep_buf_addr is nullptr!!\n");
        return -1;
    }
    if (eep_buf_size == 0) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_CLIENT, "Invalid argument! eep_buf_size is 0!!\n");
        return -1;
    }
    // The regions below are cut at fixed offsets, so for camera 0 the buffer must have exactly the
    // expected size.
    if (camera_number == 0 && eep_buf_size != quad50::kEepromSize) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_CLIENT,
                      "Invalid argument! eep_buf_size is %d, expected size is %d!!\n",
                      static_cast<int>(eep_buf_size), static_cast<int>(quad50::kEepromSize));
        return -1;
    }
    if (camera_number != 0) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_CLIENT, "This Camera is not supported");
    }

    auto request = makeRequest<remosaic::RequestGainmapGenParam>(remosaic::REQUEST_GAINMAP_GEN);
    // -1 is not a valid file descriptor; the buffers are named by the addresses set below.
    request.eep_fd = -1;
    request.sensor_eep_fd = -1;
    request.pd_eep_fd = -1;
    request.ggc_eep_fd = -1;
    if (camera_number == 0) {
        // The four addresses point into the saved copy and not to separate buffers, so that copy
        // must stay in place until the request has returned.
        request.eep_addr = eep_buf_addr + quad50::kEepRegion.offset;
        request.eep_size = quad50::kEepRegion.size;
        request.sensor_eep_addr = eep_buf_addr + quad50::kSensorEepRegion.offset;
        request.sensor_eep_size = quad50::kSensorEepRegion.size;
        request.pd_eep_addr = eep_buf_addr + quad50::kPdEepRegion.offset;
        request.pd_eep_size = quad50::kPdEepRegion.size;
        request.ggc_eep_addr = eep_buf_addr + quad50::kGgcEepRegion.offset;
        request.ggc_eep_size = quad50::kGgcEepRegion.size;
    } else {
        request.eep_addr = eep_buf_addr;
        request.eep_size = eep_buf_size;
    }

    int result = requestService(request);
    // Only the init step is repeated before the second try. Going through requestWithRecovery
    // instead would call this function again and could recurse without end.
    if (result == -1) {
        remosaic_init_impl();
        result = requestService(request);
    }
    return result == -1 ? -1 : 0;
}

// A failed request is sent again once the camera has been set up anew from the saved state.
static int requestWithRecovery(const RequestParamHeader& request) {
    // The order is fixed: the camera is set up before its gain maps are generated. There is one
    // retry and no loop. At worst six requests are sent: the first, one init, three from the
    // gain-map step (request, init, request) and the retry. The retry's result is returned
    // whatever the two setup steps reported.
    int result = requestService(request);
    if (result == -1) {
        remosaic_init_impl();
        remosaic_gainmap_gen_impl();
        result = requestService(request);
    }
    return result;
}

void remosaic_process_param_set_impl() {
    auto request =
        makeRequest<remosaic::RequestProcessParamSetParam>(remosaic::REQUEST_PROCESS_PARAM_SET);
    // The saved order R, Gr, Gb, B becomes Gr, R, B, Gb. Saved gains of 500, 256, 260, 400 are
    // sent as 256, 500, 400, 260.
    request.wb_gain[0] = wb_gain[1];
    request.wb_gain[1] = wb_gain[0];
    request.wb_gain[2] = wb_gain[3];
    request.wb_gain[3] = wb_gain[2];
    request.reserved = wb_gain[4];
    requestWithRecovery(request);
}

void remosaic_process_gain_set_impl() {
    auto request =
        makeRequest<remosaic::RequestProcessGainSetGain>(remosaic::REQUEST_PROCESS_GAIN_SET);
    request.total_gain = total_gain;
    request.analog_gain = analog_gain;
    request.digital_gain = digital_gain;
    requestWithRecovery(request);
}

// Null pointers and zero sizes are refused before a request is built, so bad arguments do not set
// off the recovery. Whether the sizes fit the frame is not tested here.
int remosaic_process_impl(uint8_t* src, uint64_t src_size, uint8_t* dst, uint64_t dst_size) {
    if (src == nullptr || dst == nullptr) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_CLIENT, "Invalid buffer addr, src = %p, dst = %p",
                      static_cast<void*>(src), static_cast<void*>(dst));
        return -1;
    }
    if (src_size == 0 || dst_size == 0) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_CLIENT, "Invalid buffer size, src = %u, dst = %u",
                      static_cast<unsigned int>(src_size), static_cast<unsigned int>(dst_size));
        return -1;
    }

    auto request = makeRequest<remosaic::RequestProcessParam>(remosaic::REQUEST_PROCESS);
    request.src_fd = -1;
    request.dst_fd = -1;
    request.src_addr = src;
    request.dst_addr = dst;
    request.src_size = src_size;
    request.dst_size = dst_size;
    return requestWithRecovery(request) == -1 ? -1 : 0;
}

// Sent without recovery, since a retry would set the camera up again just to shut it down. The
// server gets the request before the proxy is cleaned up and released.
void remosaic_deinit_impl() {
    auto request = makeRequest<remosaic::RequestDeinitParam>(remosaic::REQUEST_DEINIT);
    requestService(request);
    cleanupService();
}

// Values are saved before they are checked, so a refused call still replaces the earlier state.
// Full and current size are the same here, and the camera number is fixed at 0.
extern "C" int remosaic_init(int width, int height, unsigned int bayer, int black_level) {
    full_width = width;
    curr_width = width;
    full_height = height;
    curr_height = height;
    bayer_order = bayer;
    pedestal = black_level;
    camera_number = 0;

    printVersion();
    REMOSAIC_LOGI(REMOSAIC_MODULE_CLIENT, "img(%dx%d), out(%dx%d), bayer_order : %d, pedestal : %d",
                  full_width, full_height, curr_width, curr_height, static_cast<int>(bayer_order),
                  pedestal);
    return timed("remosaic_init", remosaic_init_impl);
}

extern "C" int remosaic_gainmap_gen(const uint8_t* eep_buf, uint64_t eep_size) {
    // This test has to come before the copy; the similar one in the request step looks at the
    // saved copy, not at the caller's pointer.
    if (eep_buf == nullptr) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_CLIENT, "Invalid argument! eep_buf_addr is nullptr!!\n");
        return -1;
    }

    // A buffer larger than the copy replaces the copy. Without a copy nothing is copied, and
    // the request step refuses the call.
    if (eep_buf_addr == nullptr || eep_size > eep_buf_capacity) {
        // The old contents are about to be overwritten, so the block is freed and allocated anew
        // rather than resized. free accepts the null pointer of the first call.
        free(eep_buf_addr);
        eep_buf_addr = static_cast<uint8_t*>(malloc(eep_size));
        eep_buf_capacity = eep_buf_addr != nullptr ? eep_size : 0;
    }
    if (eep_buf_addr != nullptr) memcpy(eep_buf_addr, eep_buf, eep_size);
    // Size 0 goes with a failed allocation. It also covers an eep_size of 0, which the request
    // step refuses whether or not malloc returned a pointer.
    eep_buf_size = eep_buf_addr != nullptr ? eep_size : 0;

    REMOSAIC_LOGI(REMOSAIC_MODULE_CLIENT, "eep buffer addr : %p, size : %u",
                  static_cast<void*>(eep_buf_addr), static_cast<unsigned int>(eep_buf_size));
    return timed("remosaic_gainmap_gen", remosaic_gainmap_gen_impl);
}

extern "C" int remosaic_process_param_set(const int16_t* gains) {
    if (gains == nullptr) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_CLIENT, "Invalid argument! parameter addr is nullptr!!\n");
        return -1;
    }
    // The four gains are tested before the first one is stored, so a negative value leaves the
    // earlier set whole.
    for (int i = 0; i < 4; i++) {
        if (gains[i] < 0) return -1;
    }
    for (int i = 0; i < 4; i++) wb_gain[i] = gains[i];
    wb_gain[4] = 0;

    REMOSAIC_LOGI(REMOSAIC_MODULE_CLIENT, "WB gain GRBG : %d, %d, %d, %d", wb_gain[1], wb_gain[0],
                  wb_gain[3], wb_gain[2]);
    timed("remosaic_process_param_set", remosaic_process_param_set_impl);
    return 0;
}

// Reads three values in the order total, analog, digital and does not limit their range. Once the
// pointer has passed the check the result is 0, even if the request failed.
extern "C" int remosaic_process_gain_set(const int16_t* gains) {
    if (gains == nullptr) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_CLIENT, "Invalid argument! AD gain addr is nullptr!!\n");
        return -1;
    }
    total_gain = gains[0];
    analog_gain = gains[1];
    digital_gain = gains[2];

    REMOSAIC_LOGI(REMOSAIC_MODULE_CLIENT, "total, analog, digital gain : %d, %d, %d", total_gain,
                  analog_gain, digital_gain);
    timed("remosaic_process_gain_set", remosaic_process_gain_set_impl);
    return 0;
}

extern "C" int remosaic_process(uint8_t* src, uint64_t src_size, uint8_t* dst, uint64_t dst_size) {
    REMOSAIC_LOGI(REMOSAIC_MODULE_CLIENT, "src : %p, size : %u", static_cast<void*>(src),
                  static_cast<unsigned int>(src_size));
    REMOSAIC_LOGI(REMOSAIC_MODULE_CLIENT, "dst : %p, size : %u", static_cast<void*>(dst),
                  static_cast<unsigned int>(dst_size));
    // The lambda captures the four arguments by value, because timed calls its step without
    // arguments.
    return timed("remosaic_process",
                 [=] { return remosaic_process_impl(src, src_size, dst, dst_size); });
}

extern "C" void remosaic_deinit(void) {
    // With a zero width or height remosaic_init_impl refuses to run, so no recovery can bring the
    // camera back until remosaic_init is called again.
    curr_width = 0;
    curr_height = 0;
    pedestal = 0;
    camera_number = -1;
    if (eep_buf_addr != nullptr) {
        free(eep_buf_addr);
        // Nulling the pointer makes a second call harmless and forces the next gain-map call to
        // allocate.
        eep_buf_addr = nullptr;
    }
    // The capacity must go back to 0 together with the pointer, since it describes the freed
    // block.
    eep_buf_capacity = 0;
    eep_buf_size = 0;
    for (int16_t& gain : wb_gain) gain = 0;

    // Runs after the state is cleared; the deinit request carries none of the saved values.
    timed("remosaic_deinit", remosaic_deinit_impl);
}

// The body is empty, so the call has no effect for any value.
extern "C" void remosaic_debug(int /* value */) {}
