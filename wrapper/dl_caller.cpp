// Binding to the algorithm library: opening it, its entry points and its working calls.
#include "wrapper/dl_caller.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "utils/log.h"
#include "wrapper/arguments_storage.h"
#include "wrapper/singleton.h"

namespace remosaic {

// Loads one of two library generations and turns the shared ArgumentsStorage singleton into calls
// on it. The capability bits given to init decide which symbols are resolved, and the same bits
// must be passed to the later calls, because they pick the branch whose pointers init filled. One
// generation takes long argument lists, the other takes zeroed records plus a port block. Gain-map
// generation comes before the frames, which read the maps and, with records, the two
// gainmap_result values left in the store. Each working call returns early when the store or its
// entry point is null.
char machineName[4];

namespace {

// Keeps the lower 32 bits and drops the rest without a check: 4000 stays 4000, while 0x100000001
// becomes 1. The library's sizes are 32 bits wide, so stored values must fit.
uint32_t low32(uint64_t value) {
    return static_cast<uint32_t>(value);
}

// The cast to unsigned makes the shift fill with zeros even when the mask is negative. index must
// lie in 0 to 31. With mask 0x42, indexes 1 and 6 give 1 and index 2 gives 0.
uint32_t bit(int32_t mask, int index) {
    return (static_cast<uint32_t>(mask) >> index) & 1u;
}

// Buffer addresses are kept as 64-bit integers, the form the records need; the argument-list calls
// need real pointers, so they convert here.
uint8_t* pointer(uint64_t addr) {
    return reinterpret_cast<uint8_t*>(addr);
}

// Calls `entry` with `leading` and then the 22 arguments that Run4PixelInit takes and that
// Run4PixelProc takes after its two frames.
template <typename Entry, typename... Leading>
int callWithSetupArguments(Entry entry, ArgumentsStorage& store, int32_t* out, Leading... leading) {
    // The order is fixed by the function pointer types, where many neighbours share a type, so the
    // compiler would not notice two swapped arguments. The gains go in as Gr, R, B, Gb, and the
    // constant 32 lands in the parameter named bit_depth. The port tables and the two lib_out
    // slots are passed as pointers into the store itself, so the store must outlive the call.
    return entry(leading..., low32(store.curr_width), low32(store.curr_height), store.wb_gain[0],
                 store.wb_gain[1], store.wb_gain[2], store.wb_gain[3], 32, store.pedestal,
                 store.bayer_order, pointer(store.xtalk_gainmap.addr), store.user_mode, out,
                 store.port0.data(), store.port1.data(), store.port2.data(), store.port3.data(),
                 store.algorithm_type, store.lib_param[0], store.lib_param[1], store.lib_param[2],
                 &store.lib_out[0], &store.lib_out[1]);
}

// The frame geometry, crop window and mode, which both input records carry.
template <typename Record>
void fillGeometry(Record& record, const ArgumentsStorage& store) {
    // Fields are assigned by name because the two records place them differently: curr_width is at
    // 0x2c in LibGainmapGenParam but at 0x58 in LibProcessParam.
    record.curr_width = low32(store.curr_width);
    record.curr_height = low32(store.curr_height);
    // The bits are masked but not shifted, so Bymode keeps them at their position in user_mode,
    // unlike the 0 or 1 flags made by bit().
    record.Bymode = static_cast<uint32_t>(store.user_mode & USER_MODE_BYMODE);
    record.bayer_order = store.bayer_order;
    record.pedestal = store.pedestal;
    record.crop_en = store.crop_en;
    record.crop_x = store.crop_x;
    record.crop_y = store.crop_y;
    record.full_width = low32(store.full_width);
    record.full_height = low32(store.full_height);
}

// The gain maps' addresses: the generation fills the maps and every frame reads them.
template <typename Record>
void fillGainmaps(Record& record, const ArgumentsStorage& store) {
    // The generation call passes its result record here and the frame call its input record, so
    // both name the same buffers.
    record.xtalk_gainmap_addr = store.xtalk_gainmap.addr;
    record.pdxtalk_gainmap_addr = store.pdxtalk_gainmap.addr;
    // The two index maps are stored as plain pointers rather than as buffers with an addr member,
    // hence the casts.
    record.idx_map = reinterpret_cast<uint64_t>(store.idx_map);
    record.idx_map2 = reinterpret_cast<uint64_t>(store.idx_map2);
    record.ggc_gainmap_addr = store.ggc_gainmap.addr;
    record.sxtalk_gainmap_addr = store.sxtalk_gainmap.addr;
    record.scluster_gainmap_addr = store.scluster_gainmap.addr;
}

}  // namespace

// Null clears the error. Other text is copied, cut to 511 characters plus the terminator, and
// mError then points into this object, so the text stays readable after the library is closed.
void LibCaller::setError(const char* text) {
    if (text == nullptr) {
        mError = nullptr;
        return;
    }
    snprintf(mErrorText, sizeof(mErrorText), "%s", text);
    mError = mErrorText;
}

// Success is judged by dlerror and not by the pointer. Reading dlerror also clears it, so the next
// lookup sees only its own failure. The text is saved before cleanup, whose dlclose could replace
// it. A failure closes the library and nulls the entries found earlier too, so init never leaves a
// partly bound library.
template <typename F>
bool LibCaller::lookup(F& entry, const char* name) {
    entry = reinterpret_cast<F>(dlsym(mLibHandle, name));
    setError(dlerror());
    if (mError == nullptr) return true;
    cleanup();
    return false;
}

// Returns true when the needed symbols are bound. A second call while the library is open also
// returns true and keeps the old binding, yet sets an error text, so callers must go by the return
// value and not by error().
bool LibCaller::init(const char* libname, int caps) {
    if (mLibHandle != nullptr) {
        mError = "mLibHandle already was initialized!";
        return true;
    }

    // GPU wins when both unit bits are set: caps 3 gives "GPU", and caps 4 gives "CPU". Each copy
    // takes four bytes, three letters and the terminator, which fills machineName exactly.
    if (caps & REMOSAIC_CAP_GPU) {
        memcpy(machineName, "GPU", sizeof(machineName));
    } else if (caps & REMOSAIC_CAP_HVX) {
        memcpy(machineName, "HVX", sizeof(machineName));
    } else {
        memcpy(machineName, "CPU", sizeof(machineName));
    }

    REMOSAIC_LOGD(REMOSAIC_MODULE_LIB, "libname : %s", libname);
    // RTLD_NOW resolves the library's undefined functions at once, so a missing dependency shows
    // up here and not in the middle of a frame.
    mLibHandle = dlopen(libname, RTLD_NOW);
    setError(dlerror());
    if (mLibHandle == nullptr) {
        cleanup();
        return false;
    }

    // This branch returns without looking up Run4PixelInit and Run4PixelDeInit, so with caps 5
    // both stay null and initCowork does nothing. The && chain matters: a failed lookup has
    // already closed the handle, and no later lookup may use it.
    if (caps & REMOSAIC_CAP_RECORD_API) {
        return lookup(mInitialize_run4pixel, "Initialize_run4pixel") &&
               lookup(mRun_4pixelproc, "Run_4pixelproc") &&
               lookup(mDeInitialize_run4pixel, "DeInitialize_run4pixel");
    }
    if (!lookup(mXTCgainMapGen, "XTCgainMapGen") || !lookup(mRun4PixelProc, "Run4PixelProc")) {
        return false;
    }
    // Only the HVX and GPU units need the start-up and shut-down pair; for the CPU both pointers
    // stay null.
    if (caps & (REMOSAIC_CAP_HVX | REMOSAIC_CAP_GPU)) {
        return lookup(mRun4PixelInit, "Run4PixelInit") &&
               lookup(mRun4PixelDeInit, "Run4PixelDeInit");
    }
    return true;
}

// The entry pointers are nulled along with the handle, since they would otherwise lead into
// unloaded code. mError is kept so that the reason for a failed init can still be read. No library
// shut-down call is made here, so deinitCowork has to run first.
void LibCaller::cleanup() {
    if (mLibHandle == nullptr) return;
    dlclose(mLibHandle);
    mLibHandle = nullptr;
    mXTCgainMapGen = nullptr;
    mRun4PixelProc = nullptr;
    mInitialize_run4pixel = nullptr;
    mRun_4pixelproc = nullptr;
    mDeInitialize_run4pixel = nullptr;
    mRun4PixelInit = nullptr;
    mRun4PixelDeInit = nullptr;
}

// A null entry is the normal case for the CPU and for the record-based generation. A negative
// return value is only logged; the caller is not told.
void LibCaller::initCowork() {
    if (mRun4PixelInit == nullptr) return;
    ArgumentsStorage* store = Singleton<ArgumentsStorage>::get();
    if (store == nullptr) return;

    REMOSAIC_LOGD(REMOSAIC_MODULE_LIB, "Calling Run4PixelInit(%d)", store->algorithm_type);
    int32_t out = 0;
    int ret = callWithSetupArguments(mRun4PixelInit, *store, &out);
    if (ret < 0) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_LIB, "failed to init %s, ret : %d", machineName, ret);
    } else {
        REMOSAIC_LOGI(REMOSAIC_MODULE_LIB, "succeed to init %s", machineName);
    }
}

void LibCaller::deinitCowork(int caps) {
    if (caps & REMOSAIC_CAP_RECORD_API) {
        if (mDeInitialize_run4pixel != nullptr) {
            REMOSAIC_LOGD(REMOSAIC_MODULE_LIB, "Calling DeInitialize_run4pixel");
            mDeInitialize_run4pixel();
        } else {
            REMOSAIC_LOGE(REMOSAIC_MODULE_LIB, "DeInitialize_run4pixel is nullptr function ");
        }
    }
    // The null test is needed because a record-based camera may carry a unit bit as well, while
    // init leaves this entry unset for it.
    if ((caps & (REMOSAIC_CAP_HVX | REMOSAIC_CAP_GPU)) && mRun4PixelDeInit != nullptr) {
        ArgumentsStorage* store = Singleton<ArgumentsStorage>::get();
        if (store == nullptr) return;
        REMOSAIC_LOGD(REMOSAIC_MODULE_LIB, "Calling Run4PixelDeinit(%d)", store->algorithm_type);
        mRun4PixelDeInit(store->algorithm_type);
    }
}

void LibCaller::runGainmapGen(int caps) {
    ArgumentsStorage* store = Singleton<ArgumentsStorage>::get();
    if (store == nullptr) return;

    if (!(caps & REMOSAIC_CAP_RECORD_API)) {
        if (mXTCgainMapGen == nullptr) {
            REMOSAIC_LOGE(REMOSAIC_MODULE_LIB, "XTCgainMapGen is nullptr function ");
            return;
        }
        REMOSAIC_LOGD(REMOSAIC_MODULE_LIB, "Calling XTCgainMapGen(xtc type(%d))", store->xtc_type);
        int32_t out = 0;
        // Of the gain maps, only the crosstalk map is handed over in this generation. The full
        // frame size is used here, whereas the frame call passes the current size.
        mXTCgainMapGen(pointer(store->eep.addr), pointer(store->xtalk_gainmap.addr),
                       low32(store->full_width), low32(store->full_height), 0,
                       low32(store->eep.numBytes), 0, 0, store->xtc_type, store->bayer_order, &out);
        return;
    }

    LibGainmapGenParam param;
    LibGainmapGenResult result;
    // Zeroing first means that the reserved fields, which are not assigned below, reach the
    // library as zeros.
    memset(&param, 0, sizeof(param));
    memset(&result, 0, sizeof(result));
    param.eep_addr = store->eep.addr;
    param.eep_size = low32(store->eep.numBytes);
    param.pd_eep_addr = store->pd_eep.addr;
    param.pd_eep_size = low32(store->pd_eep.numBytes);
    param.ggc_eep_addr = store->ggc_eep.addr;
    param.ggc_eep_size = low32(store->ggc_eep.numBytes);
    param.sensor_eep_addr = store->sensor_eep.addr;
    param.sensor_eep_size = low32(store->sensor_eep.numBytes);
    // Single user_mode bits become 0 or 1. A user_mode of 0x102 gives xtc 1, pdxtc 0, ggc 1 and
    // user_mode_bit2 0.
    param.xtc = bit(store->user_mode, 1);
    param.pdxtc = bit(store->user_mode, 6);
    param.ggc = bit(store->user_mode, 8);
    param.user_mode_bit2 = bit(store->user_mode, 2);
    fillGeometry(param, *store);
    fillGainmaps(result, *store);

    if (mInitialize_run4pixel == nullptr) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_LIB, "Initialize_run4pixel is nullptr function ");
        return;
    }
    REMOSAIC_LOGD(REMOSAIC_MODULE_LIB,
                  "Calling XTCgainMapGen(Bymode(0x%X),xtc(%d),pdxtc(%d),ggc(%d))", param.Bymode,
                  param.xtc, param.pdxtc, param.ggc);
    mInitialize_run4pixel(&param, store->port_params, &result);

    // Status values 2 to 5 are reported but do not stop the work: the results below are stored all
    // the same.
    if (result.pd_xtc_status >= 2 && result.pd_xtc_status <= 5) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_LIB, "pd_xtc_status(%d), SPAF xtalk EEPROM data is invalid.",
                      result.pd_xtc_status);
    }
    // runRemosaic copies these two values into each frame's input record, so a new generation has
    // to finish before the frames that rely on it.
    store->gainmap_result[0] = result.gainmap_result[0];
    store->gainmap_result[1] = result.gainmap_result[1];
}

void LibCaller::runRemosaic(int caps) {
    ArgumentsStorage* store = Singleton<ArgumentsStorage>::get();
    if (store == nullptr) return;

    if (!(caps & REMOSAIC_CAP_RECORD_API)) {
        if (mRun4PixelProc == nullptr) {
            REMOSAIC_LOGE(REMOSAIC_MODULE_LIB, "Run4PixelProc is nullptr function ");
            return;
        }
        // wb_gain is held as Gr, R, B, Gb, so the line prints indexes 1, 0, 3, 2 to match its r,
        // gr, gb, b labels.
        REMOSAIC_LOGD(REMOSAIC_MODULE_LIB,
                      "Calling Run4PixelProc(Bymode:(%d), image W/H:(%d/%d), Order(%d), "
                      "Gain(r:%d,gr:%d,gb:%d,b:%d))",
                      store->user_mode, static_cast<int>(store->curr_width),
                      static_cast<int>(store->curr_height), store->bayer_order, store->wb_gain[1],
                      store->wb_gain[0], store->wb_gain[3], store->wb_gain[2]);
        int32_t out = 0;
        // The two frame pointers become the leading arguments, which makes 24 in total. The
        // library's return value and out are not passed on.
        callWithSetupArguments(mRun4PixelProc, *store, &out, pointer(store->src.addr),
                               pointer(store->dst.addr));
        return;
    }

    LibProcessParam param;
    LibProcessResult result;
    memset(&param, 0, sizeof(param));
    memset(&result, 0, sizeof(result));
    param.src_addr = store->src.addr;
    param.gainmap_result[0] = store->gainmap_result[0];
    param.gainmap_result[1] = store->gainmap_result[1];
    for (int i = 0; i < 4; i++) param.wb_gain[i] = store->wb_gain[i];
    // The store holds total, analog, digital in that order, while the record wants analog,
    // digital, total.
    param.analog_gain = store->ae_gain[1];
    param.digital_gain = store->ae_gain[2];
    param.total_gain = store->ae_gain[0];
    fillGeometry(param, *store);
    fillGainmaps(param, *store);
    // The output address travels in the result record, although it is an input to the call.
    result.dst_addr = store->dst.addr;

    if (mRun_4pixelproc == nullptr) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_LIB, "Run_4pixelproc is nullptr function ");
        return;
    }
    REMOSAIC_LOGD(REMOSAIC_MODULE_LIB,
                  "Calling Run_4pixelproc(Bymode:(%d), image W/H:(%d/%d), Order(%d), "
                  "Gain(r:%d,gr:%d,gb:%d,b:%d))",
                  param.Bymode, static_cast<int>(param.curr_width),
                  static_cast<int>(param.curr_height), param.bayer_order, param.wb_gain[1],
                  param.wb_gain[0], param.wb_gain[3], param.wb_gain[2]);
    mRun_4pixelproc(&param, store->port_params, &result);
}

}  // namespace remosaic
