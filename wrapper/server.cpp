// The request server: gain-map buffers, dispatch of numbered requests and their handlers.
#include "wrapper/server.h"

#include <cstring>
#include <new>

#include "utils/log.h"
#include "wrapper/arguments_storage.h"
#include "wrapper/lib_records.h"
#include "wrapper/server_dump.h"
#include "wrapper/singleton.h"

namespace remosaic {

namespace {

constexpr size_t kIdxMapSize = 40;
constexpr size_t kIdxMap2Size = 520;

const GainmapRawImage kResetImage = {-1, nullptr, 0, 0, 0};

}  // namespace

// An image that already holds a buffer (a generation repeated after a partial failure) keeps
// it until the new one is had, so the address the store still holds stays valid on failure.
static bool allocRawImage(GainmapRawImage& image, unsigned long width, unsigned long height) {
    uint64_t numBytes = static_cast<uint64_t>(width) * height * 2;
    bool wrapped = width != 0 && numBytes / 2 / width != height;
    uint8_t* buffer = wrapped ? nullptr : new (std::nothrow) uint8_t[numBytes];
    if (buffer == nullptr) {
        if (image.addr == nullptr) image = kResetImage;
        return false;
    }
    delete[] image.addr;
    image = {-1, buffer, numBytes, width, height};
    return true;
}

static void deallocRawImage(GainmapRawImage& image) {
    if (image.addr == nullptr) return;
    delete[] image.addr;
    image = kResetImage;
}

// Zero-filled block of `size` bytes; an existing one is cleared and kept.
static bool allocZeroed(uint8_t*& block, size_t size) {
    if (block == nullptr) block = new (std::nothrow) uint8_t[size];
    if (block == nullptr) return false;
    memset(block, 0, size);
    return true;
}

static void freeBlock(uint8_t*& block) {
    delete[] block;
    block = nullptr;
}

Gainmap::Gainmap()
    : mXtalk(kResetImage),
      mSensorXtalk(kResetImage),
      mSensorCluster(kResetImage),
      mPdXtalk(kResetImage),
      mGgc(kResetImage),
      mIdxMap(nullptr),
      mIdxMap2(nullptr),
      mPortParams(nullptr) {}

Gainmap::~Gainmap() {
    cleanup();
}

bool Gainmap::port_init() {
    return allocZeroed(mPortParams, kPortBlockSize);
}

bool Gainmap::xtalk_init(unsigned int width, unsigned int height) {
    return allocRawImage(mXtalk, width, height);
}

bool Gainmap::sensorxtalk_init(unsigned int n) {
    return allocRawImage(mSensorXtalk, n / 2, 1);
}

bool Gainmap::sensorcluster_init(unsigned int n) {
    return allocRawImage(mSensorCluster, n / 2, 1);
}

// Index maps that are already held are reused and cannot fail, so a PD address the store holds
// is never left pointing at a freed image.
bool Gainmap::pdxtalk_init(unsigned int width, unsigned int height) {
    if (!allocRawImage(mPdXtalk, width, height)) return false;
    return allocZeroed(mIdxMap, kIdxMapSize) && allocZeroed(mIdxMap2, kIdxMap2Size);
}

bool Gainmap::ggc_init(unsigned int width, unsigned int height) {
    return allocRawImage(mGgc, width, height);
}

void Gainmap::cleanup() {
    deallocRawImage(mXtalk);
    deallocRawImage(mSensorXtalk);
    deallocRawImage(mSensorCluster);
    deallocRawImage(mPdXtalk);
    deallocRawImage(mGgc);
    freeBlock(mIdxMap);
    freeBlock(mIdxMap2);
    freeBlock(mPortParams);
}

uint32_t cam_capability[kCameraCount];

namespace {

constexpr uint64_t kAddressFloor = 65536;  // addresses at or below are never real buffers
constexpr int32_t kDefaultWbGain = 1024;
constexpr int32_t kDefaultAeGain = 1;

uint64_t address(const void* pointer) {
    return reinterpret_cast<uint64_t>(pointer);
}

BufferInfo bufferOf(const GainmapRawImage& image) {
    return {image.fd, address(image.addr), image.numBytes};
}

BufferInfo region(const uint8_t* addr, uint64_t size) {
    return {-1, address(addr), size};
}

}  // namespace

// The store is fetched anew by every operation and is null only when it can't be allocated.
// Macros, so that the line carries the name of the operation that gives up.
#define LOG_NO_STORE() REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "do occur nullptr exception forcely")
#define FETCH_STORE_OR_RETURN(store, failure)                     \
    ArgumentsStorage* store = Singleton<ArgumentsStorage>::get(); \
    if (store == nullptr) {                                       \
        LOG_NO_STORE();                                           \
        return failure;                                           \
    }

RemosaicServer::RemosaicServer() : mCameraIndex(0) {
    ArgumentsStorage* store = Singleton<ArgumentsStorage>::get();
    if (store == nullptr) LOG_NO_STORE();
    cam_capability[0] |= REMOSAIC_CAP_RECORD_API;
    REMOSAIC_LOGI(REMOSAIC_MODULE_SERVER, "remosaic capability0 : %d",
                  static_cast<int>(cam_capability[0]));
    if (store != nullptr) store->init();
}

RemosaicServer::~RemosaicServer() {
    cleanup();
    Singleton<ArgumentsStorage>::release();
}

int RemosaicServer::receive(const RequestParamHeader& request) {
    uint32_t num = request.num;
    REMOSAIC_LOGI(REMOSAIC_MODULE_SERVER, "REQUEST num : %u E", num);

    bool ok = false;
    switch (num) {
        case REQUEST_INIT:
            ok = doInit(static_cast<const RequestInitParam&>(request));
            break;
        case REQUEST_GAINMAP_GEN:
            ok = doGainmapGen(static_cast<const RequestGainmapGenParam&>(request));
            break;
        case REQUEST_PROCESS_PARAM_SET:
            ok = doProcessParamSet(static_cast<const RequestProcessParamSetParam&>(request));
            break;
        case REQUEST_PROCESS_GAIN_SET:
            ok = doProcessGainSet(static_cast<const RequestProcessGainSetGain&>(request));
            break;
        case REQUEST_PROCESS:
            ok = doProcess(static_cast<const RequestProcessParam&>(request));
            break;
        case REQUEST_DEINIT:
            ok = doDeinit(static_cast<const RequestDeinitParam&>(request));
            break;
        default:
            REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "not support, REQUEST num : %u", num);
            break;
    }

    REMOSAIC_LOGI(REMOSAIC_MODULE_SERVER, "REQUEST num : %u X, ret : %s", num,
                  ok ? "RET_OK" : "RET_NG");
    return ok ? 1 : -1;
}

bool RemosaicServer::doInit(const RequestInitParam& request) {
    REMOSAIC_LOGI(REMOSAIC_MODULE_SERVER, "request remosaic_init()");
    FETCH_STORE_OR_RETURN(store, false);

    if (store->status[INIT_DONE]) {
        REMOSAIC_LOGW(REMOSAIC_MODULE_SERVER, "duplicated calling");
        dbgPrint("doInit");
        return true;
    }

    // The sensor configuration reads these sizes to choose the crop window.
    store->camera_number = request.camera_number;
    store->full_width = 8160;
    store->full_height = 6144;
    store->image_width = request.full_width;
    store->image_height = request.full_height;
    store->curr_width = request.curr_width;
    store->curr_height = request.curr_height;
    store->pedestal = request.pedestal;
    store->bayer_order = static_cast<int32_t>(request.bayer_order);

    if (!setupLibrary(request.camera_number)) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "failed to open library!");
        dbgPrint("doInit");
        return false;
    }

    if (cam_capability[mCameraIndex] & REMOSAIC_CAP_RECORD_API) {
        if (!mGainmap.port_init()) {
            REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "failed to port init!");
            return false;
        }
        store->port_params = mGainmap.get_port_params();
        memcpy(store->port_params + 0 * kPortTableBytes, store->port0.data(), kPortTableBytes);
        memcpy(store->port_params + 1 * kPortTableBytes, store->port1.data(), kPortTableBytes);
        memcpy(store->port_params + 2 * kPortTableBytes, store->port2.data(), kPortTableBytes);
        memcpy(store->port_params + 3 * kPortTableBytes, store->port3.data(), kPortTableBytes);
    }

    store->status[INIT_DONE] = true;
    dbgPrint("doInit");
    return true;
}

bool RemosaicServer::doGainmapGen(const RequestGainmapGenParam& param) {
    REMOSAIC_LOGI(REMOSAIC_MODULE_SERVER, "request remosaic_gainmap_gen()");
    FETCH_STORE_OR_RETURN(store, false);

    if (store->status[GAINMAP_GEN_DONE]) {
        REMOSAIC_LOGW(REMOSAIC_MODULE_SERVER, "already init");
        return true;
    }
    if (!store->status[INIT_DONE]) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "cannot perform without init");
        return false;
    }

    // No configuration sets a negative scale; like 0 it counts as 1, so the map is never
    // smaller than the library expects.
    uint64_t divisor = store->gainmap_scale > 0 ? static_cast<uint64_t>(store->gainmap_scale) : 1;
    const int* port0 = store->port0.data();
    const int* port1 = store->port1.data();

    if (param.eep_size != 0) {
        if (!mGainmap.xtalk_init(static_cast<uint32_t>(store->full_width / divisor),
                                 static_cast<uint32_t>(store->full_height / divisor))) {
            REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "failed to alloc gainamp heap!");
            return false;
        }
        store->xtalk_gainmap = bufferOf(mGainmap.get());
        store->eep = region(param.eep_addr, param.eep_size);
        if (store->xtalk_gainmap.addr <= kAddressFloor) {
            REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "gainmap addr is wrong %p",
                          reinterpret_cast<void*>(store->xtalk_gainmap.addr));
            if (!Dump::dump(DUMP_PARAMETER_EXCEPTION)) return false;
        }
    }

    if (cam_capability[mCameraIndex] & REMOSAIC_CAP_RECORD_API) {
        bool sensorFromPort = port1[200] == 4;

        if (param.sensor_eep_size != 0) {
            uint32_t n = sensorFromPort ? static_cast<uint32_t>(port1[210])
                                        : static_cast<uint32_t>(param.sensor_eep_size);
            if (!mGainmap.sensorxtalk_init(n)) {
                REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "failed to sensor xtalk init!");
                return false;
            }
            store->sxtalk_gainmap = bufferOf(mGainmap.sensorget());
            store->sensor_eep = region(param.sensor_eep_addr, param.sensor_eep_size);

            uint32_t m = sensorFromPort ? static_cast<uint32_t>(port1[211]) : 0;
            if (!mGainmap.sensorcluster_init(m)) {
                REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "failed to sensor cluster init!");
                return false;
            }
            store->scluster_gainmap = bufferOf(mGainmap.sensorclusterget());
        }

        if (param.pd_eep_size != 0) {
            if (port0[129] == 0 || port0[130] == 0 || port0[142] == 0) {
                REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER,
                              "pdxtalk port data is wrong, port0[129]=%d, port0[130]=%d, "
                              "port0[142]=%d",
                              port0[129], port0[130], port0[142]);
                return false;
            }
            // 32-bit products, wrapping rather than overflowing.
            const uint32_t* p0 = reinterpret_cast<const uint32_t*>(port0);
            uint32_t width = p0[200] == 4 ? p0[129] * p0[130] * p0[131] : p0[129] * p0[130] * 2;
            uint32_t height = p0[200] == 4 ? p0[132] * p0[133] : p0[142] * 2;
            if (!mGainmap.pdxtalk_init(width, height)) {
                REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "failed to alloc pd gainamp heap!");
                return false;
            }
            store->pdxtalk_gainmap = bufferOf(mGainmap.pdget());
            store->pd_eep = region(param.pd_eep_addr, param.pd_eep_size);
            store->idx_map = mGainmap.get_idx_map();
            store->idx_map2 = mGainmap.get_idx_map2();
        }

        if (param.ggc_eep_size != 0 && (store->user_mode & USER_MODE_GGC) == 0) {
            if (port1[12] == 0 || port1[13] == 0) {
                REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER,
                              "ggc port data is wrong port1[0]=%d,port1[1]=%d", port1[0], port1[1]);
                return false;
            }
            const uint32_t* p1 = reinterpret_cast<const uint32_t*>(port1);
            if (mGainmap.ggc_init(p1[12], p1[13] * p1[14])) {
                store->ggc_gainmap = bufferOf(mGainmap.ggcget());
                store->ggc_eep = region(param.ggc_eep_addr, param.ggc_eep_size);
            } else {
                REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "failed to alloc ggc gainamp heap!");
            }
        }
    }

    mLibCaller.runGainmapGen(static_cast<int>(cam_capability[mCameraIndex]));
    mLibCaller.initCowork();

    store->status[GAINMAP_GEN_DONE] = true;
    dbgPrint("doGainmapGen");

    static const int kBaseDumps[] = {DUMP_EEP, DUMP_XTALK_GAINMAP};
    static const int kRecordDumps[] = {DUMP_SENSOR_EEP,      DUMP_SXTALK_GAINMAP, DUMP_PD_EEP,
                                       DUMP_PDXTALK_GAINMAP, DUMP_GGC_EEP,        DUMP_GGC_GAINMAP};
    for (int index : kBaseDumps) {
        if (!Dump::dump(index)) return false;
    }
    if (cam_capability[mCameraIndex] & REMOSAIC_CAP_RECORD_API) {
        for (int index : kRecordDumps) {
            if (!Dump::dump(index)) return false;
        }
    }
    return true;
}

bool RemosaicServer::doProcessParamSet(const RequestProcessParamSetParam& request) {
    REMOSAIC_LOGI(REMOSAIC_MODULE_SERVER, "request remosaic_process_param_set()");
    FETCH_STORE_OR_RETURN(store, false);
    int caps = static_cast<int>(cam_capability[mCameraIndex]);

    if (caps & REMOSAIC_CAP_RECORD_API) {
        if (!store->status[INIT_DONE]) {
            REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "cannot perform without init");
            return false;
        }
        if (!store->status[GAINMAP_GEN_DONE]) {
            REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "cannot perform without gainmap");
            return false;
        }
    } else if (!store->status[INIT_DONE] && !store->status[GAINMAP_GEN_DONE]) {
        // Before init the library is closed and nothing can be generated. Marking the gain
        // maps done would stop the real generation after init, so the frames bypass the
        // missing maps themselves.
        REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "invalid usecase... bypass gainmap gen...");
    }

    for (int i = 0; i < 4; i++) store->wb_gain[i] = request.wb_gain[i];
    store->status[PROCESS_PARAM_SET_DONE] = true;
    dbgPrint("doProcessParamSet");
    return true;
}

bool RemosaicServer::doProcessGainSet(const RequestProcessGainSetGain& request) {
    REMOSAIC_LOGI(REMOSAIC_MODULE_SERVER, "request remosaic_process_gain_set()");
    FETCH_STORE_OR_RETURN(store, false);

    store->ae_gain[0] = request.total_gain;
    store->ae_gain[1] = request.analog_gain;
    store->ae_gain[2] = request.digital_gain;
    store->status[PROCESS_GAIN_SET_DONE] = true;
    dbgPrint("doProcessGainSet");
    return true;
}

bool RemosaicServer::doProcess(const RequestProcessParam& request) {
    REMOSAIC_LOGI(REMOSAIC_MODULE_SERVER, "request remosaic_process()");
    FETCH_STORE_OR_RETURN(store, false);

    if (!store->status[INIT_DONE]) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER,
                      "remosaic process is not ready to run(init is not called)");
        return false;
    }

    // The gain-map bypass lasts this frame only, also when the frame fails: a bypass bit left
    // behind would switch the calibration off for every later frame.
    struct UserModeRestore {
        ~UserModeRestore() {
            if (mode != nullptr) *mode = saved;
        }
        int32_t* mode;
        int32_t saved;
    } restore{nullptr, 0};
    if (!store->status[GAINMAP_GEN_DONE]) {
        REMOSAIC_LOGW(REMOSAIC_MODULE_SERVER,
                      "gainmap is not called, gainmap bypass sequence start");
        restore = {&store->user_mode, store->user_mode};
        store->user_mode |= USER_MODE_XTC;
    }
    if (!store->status[PROCESS_PARAM_SET_DONE]) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "invalid flow... set wbgain 1024 forcely");
        for (int32_t& gain : store->wb_gain) gain = kDefaultWbGain;
    }
    if (!store->status[PROCESS_GAIN_SET_DONE]) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER,
                      "invalid flow... set total analog digital gain 1 forcely");
        for (int32_t& gain : store->ae_gain) gain = kDefaultAeGain;
    }

    store->src = {request.src_fd, address(request.src_addr), request.src_size};
    store->dst = {request.dst_fd, address(request.dst_addr), request.dst_size};

    if (!store->updateProperty()) return false;

    if (address(request.src_addr) <= kAddressFloor || address(request.dst_addr) <= kAddressFloor) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "src addr : %p, dst addr : %p",
                      static_cast<void*>(request.src_addr), static_cast<void*>(request.dst_addr));
        Dump::dump(DUMP_PARAMETER_EXCEPTION);
        // Nothing may touch image data through such an address.
        return false;
    }

    if (!Dump::dump(DUMP_INPUT)) return false;

    mLibCaller.runRemosaic(static_cast<int>(cam_capability[mCameraIndex]));
    store->status[PROCESS_DONE] = true;
    dbgPrint("doProcess");

    if (!Dump::dump(DUMP_PARAMETER)) return false;
    if (!Dump::dump(DUMP_OUTPUT)) return false;

    store->status[PROCESS_PARAM_SET_DONE] = false;
    store->status[PROCESS_GAIN_SET_DONE] = false;
    store->status[PROCESS_DONE] = false;
    return true;
}

bool RemosaicServer::doDeinit(const RequestDeinitParam& /* request */) {
    REMOSAIC_LOGI(REMOSAIC_MODULE_SERVER, "request remosaic_deinit()");
    mLibCaller.deinitCowork(static_cast<int>(cam_capability[mCameraIndex]));
    cleanup();
    dbgPrint("doDeinit");
    return true;
}

void RemosaicServer::cleanup() {
    // The library and the buffers go even without a store.
    ArgumentsStorage* store = Singleton<ArgumentsStorage>::get();
    if (store != nullptr) {
        store->cleanup();
    } else {
        LOG_NO_STORE();
    }
    mLibCaller.cleanup();
    mGainmap.cleanup();
}

bool RemosaicServer::setupLibrary(int index) {
    // Only camera 0 has a capability word and a configuration.
    if (index < 0 || index >= kCameraCount) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "not supported camera number : %d", index);
        return false;
    }
    mLibConfigurator.bind(index);
    mLibConfigurator.configure();
    mCameraIndex = index;

    FETCH_STORE_OR_RETURN(store, false);
    if (!mLibCaller.init(store->libname, static_cast<int>(cam_capability[mCameraIndex]))) {
        const char* error = mLibCaller.error();
        REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "init error : %s", error != nullptr ? error : "");
        return false;
    }
    return true;
}

void RemosaicServer::dbgPrint(const char* caller) {
    FETCH_STORE_OR_RETURN(store, );
    store->print(caller);
}

}  // namespace remosaic
