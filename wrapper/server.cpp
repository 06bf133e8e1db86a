// The request server: gain-map buffers, dispatch of numbered requests and their handlers.
#include "wrapper/server.h"

#include <cstring>
#include <new>

#include "libs/quad50.h"
#include "utils/log.h"
#include "wrapper/arguments_storage.h"
#include "wrapper/port_layout.h"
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
    return allocRawImage(mSensorXtalk, sensorMapWidth(n), 1);
}

bool Gainmap::sensorcluster_init(unsigned int n) {
    return allocRawImage(mSensorCluster, sensorMapWidth(n), 1);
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

// The steps of gain-map generation, one per EEPROM region: each sizes, allocates and records
// that region's maps, and answers false when the request must fail. Their lines carry the name
// of the handler they serve.
#define LOG_GAINMAP_ERROR(...) \
    REMOSAIC_LOG_AS(REMOSAIC_MODULE_SERVER, REMOSAIC_LOG_ERROR, "doGainmapGen", __VA_ARGS__)

// Region 0: the crosstalk map.
static bool prepareXtalkRegion(Gainmap& gainmap, ArgumentsStorage& store,
                               const RequestGainmapGenParam& param) {
    if (param.eep_size == 0) return true;
    GainmapSize size = xtalkMapSize(store.full_width, store.full_height, store.gainmap_scale);
    if (!gainmap.xtalk_init(size.width, size.height)) {
        LOG_GAINMAP_ERROR("failed to alloc gainamp heap!");
        return false;
    }
    store.xtalk_gainmap = bufferOf(gainmap.get());
    store.eep = region(param.eep_addr, param.eep_size);
    if (store.xtalk_gainmap.addr <= kAddressFloor) {
        LOG_GAINMAP_ERROR("gainmap addr is wrong %p",
                          reinterpret_cast<void*>(store.xtalk_gainmap.addr));
        return Dump::dump(DUMP_PARAMETER_EXCEPTION);
    }
    return true;
}

// Region 1: the sensor-crosstalk and sensor-cluster maps.
static bool prepareSensorRegion(Gainmap& gainmap, ArgumentsStorage& store,
                                const RequestGainmapGenParam& param) {
    if (param.sensor_eep_size == 0) return true;
    const int32_t* port1 = store.port1.data();
    if (!gainmap.sensorxtalk_init(sensorXtalkCount(port1, param.sensor_eep_size))) {
        LOG_GAINMAP_ERROR("failed to sensor xtalk init!");
        return false;
    }
    store.sxtalk_gainmap = bufferOf(gainmap.sensorget());
    store.sensor_eep = region(param.sensor_eep_addr, param.sensor_eep_size);
    if (!gainmap.sensorcluster_init(sensorClusterCount(port1))) {
        LOG_GAINMAP_ERROR("failed to sensor cluster init!");
        return false;
    }
    store.scluster_gainmap = bufferOf(gainmap.sensorclusterget());
    return true;
}

// Region 2: the PD crosstalk map and its two index maps.
static bool preparePdRegion(Gainmap& gainmap, ArgumentsStorage& store,
                            const RequestGainmapGenParam& param) {
    if (param.pd_eep_size == 0) return true;
    const int32_t* port0 = store.port0.data();
    if (port0[PORT0_PD_WIDTH_1] == 0 || port0[PORT0_PD_WIDTH_2] == 0 ||
        port0[PORT0_PD_HALF_HEIGHT] == 0) {
        LOG_GAINMAP_ERROR("pdxtalk port data is wrong, port0[129]=%d, port0[130]=%d, port0[142]=%d",
                          port0[PORT0_PD_WIDTH_1], port0[PORT0_PD_WIDTH_2],
                          port0[PORT0_PD_HALF_HEIGHT]);
        return false;
    }
    GainmapSize size = pdXtalkMapSize(port0);
    if (!gainmap.pdxtalk_init(size.width, size.height)) {
        LOG_GAINMAP_ERROR("failed to alloc pd gainamp heap!");
        return false;
    }
    store.pdxtalk_gainmap = bufferOf(gainmap.pdget());
    store.pd_eep = region(param.pd_eep_addr, param.pd_eep_size);
    store.idx_map = gainmap.get_idx_map();
    store.idx_map2 = gainmap.get_idx_map2();
    return true;
}

// Region 3: the GGC map, left out while user_mode asks for it. A map that can't be had is
// logged and leaves the region unrecorded, without failing the request.
static bool prepareGgcRegion(Gainmap& gainmap, ArgumentsStorage& store,
                             const RequestGainmapGenParam& param) {
    if (param.ggc_eep_size == 0 || (store.user_mode & USER_MODE_GGC) != 0) return true;
    const int32_t* port1 = store.port1.data();
    if (port1[PORT1_GGC_WIDTH] == 0 || port1[PORT1_GGC_HEIGHT_1] == 0) {
        LOG_GAINMAP_ERROR("ggc port data is wrong port1[0]=%d,port1[1]=%d",
                          port1[PORT1_GGC_LOGGED_1], port1[PORT1_GGC_LOGGED_2]);
        return false;
    }
    GainmapSize size = ggcMapSize(port1);
    if (!gainmap.ggc_init(size.width, size.height)) {
        LOG_GAINMAP_ERROR("failed to alloc ggc gainamp heap!");
        return true;
    }
    store.ggc_gainmap = bufferOf(gainmap.ggcget());
    store.ggc_eep = region(param.ggc_eep_addr, param.ggc_eep_size);
    return true;
}

// Writes the dumps in order; false at the first that fails, without trying the rest.
template <size_t N>
static bool dumpAll(const int (&indexes)[N]) {
    for (int index : indexes) {
        if (!Dump::dump(index)) return false;
    }
    return true;
}

namespace {

// Puts back a saved user_mode when it goes out of scope; saves nothing until asked.
class UserModeRestore {
  public:
    UserModeRestore() = default;
    UserModeRestore(const UserModeRestore&) = delete;
    UserModeRestore& operator=(const UserModeRestore&) = delete;
    ~UserModeRestore() {
        if (mMode != nullptr) *mMode = mSaved;
    }

    void save(int32_t& mode) {
        mMode = &mode;
        mSaved = mode;
    }

  private:
    int32_t* mMode = nullptr;
    int32_t mSaved = 0;
};

}  // namespace

// A frame without gains of its own gets fixed ones; its lines carry the frame handler's name.
static void applyGainFallbacks(ArgumentsStorage& store) {
    if (!store.status[PROCESS_PARAM_SET_DONE]) {
        REMOSAIC_LOG_AS(REMOSAIC_MODULE_SERVER, REMOSAIC_LOG_ERROR, "doProcess",
                        "invalid flow... set wbgain 1024 forcely");
        for (int32_t& gain : store.wb_gain) gain = kDefaultWbGain;
    }
    if (!store.status[PROCESS_GAIN_SET_DONE]) {
        REMOSAIC_LOG_AS(REMOSAIC_MODULE_SERVER, REMOSAIC_LOG_ERROR, "doProcess",
                        "invalid flow... set total analog digital gain 1 forcely");
        for (int32_t& gain : store.ae_gain) gain = kDefaultAeGain;
    }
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
    store->full_width = quad50::kFullWidth;
    store->full_height = quad50::kFullHeight;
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
        const Array<int, 256>* tables[kPortTableCount] = {&store->port0, &store->port1,
                                                          &store->port2, &store->port3};
        for (size_t t = 0; t < kPortTableCount; t++) {
            memcpy(store->port_params + portTableOffset(t), tables[t]->data(), kPortTableBytes);
        }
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

    if (!prepareXtalkRegion(mGainmap, *store, param)) return false;
    if (cam_capability[mCameraIndex] & REMOSAIC_CAP_RECORD_API) {
        if (!prepareSensorRegion(mGainmap, *store, param) ||
            !preparePdRegion(mGainmap, *store, param) ||
            !prepareGgcRegion(mGainmap, *store, param)) {
            return false;
        }
    }

    mLibCaller.runGainmapGen(static_cast<int>(cam_capability[mCameraIndex]));
    mLibCaller.initCowork();

    store->status[GAINMAP_GEN_DONE] = true;
    dbgPrint("doGainmapGen");

    static const int kBaseDumps[] = {DUMP_EEP, DUMP_XTALK_GAINMAP};
    static const int kRecordDumps[] = {DUMP_SENSOR_EEP,      DUMP_SXTALK_GAINMAP, DUMP_PD_EEP,
                                       DUMP_PDXTALK_GAINMAP, DUMP_GGC_EEP,        DUMP_GGC_GAINMAP};
    if (!dumpAll(kBaseDumps)) return false;
    if (cam_capability[mCameraIndex] & REMOSAIC_CAP_RECORD_API) return dumpAll(kRecordDumps);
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
    UserModeRestore restore;
    if (!store->status[GAINMAP_GEN_DONE]) {
        REMOSAIC_LOGW(REMOSAIC_MODULE_SERVER,
                      "gainmap is not called, gainmap bypass sequence start");
        restore.save(store->user_mode);
        store->user_mode |= USER_MODE_XTC;
    }
    applyGainFallbacks(*store);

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
