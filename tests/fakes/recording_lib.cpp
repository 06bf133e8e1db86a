// Recording fake of the algorithm library: keeps every call it receives and answers as told.
#include "fakes/recording_lib.h"

#include <cstring>
#include <mutex>
#include <type_traits>

using namespace remosaic;

namespace {

// Size of the call store. Calls 0 to 63 keep a record; later ones only raise the count, so readers
// must limit their index by this as well as by the count.
constexpr int kMaxKept = 64;

// Shared by the entry points and the control functions, which hold the lock while they use it. The
// count can exceed the number of records; the three answers stay at 0 until a test sets them.
struct State {
    std::mutex lock;
    int count = 0;
    FakeCall calls[kMaxKept];
    int32_t pdXtcStatus = 0;
    int32_t gainmapResult[2] = {0, 0};
    int32_t run4PixelInitResult = 0;
};

// Built on first use, so a call made during static initialisation also finds it ready.
State& state() {
    static State s;
    return s;
}

// Starts the next call record; null once the kept calls are full (the call is still counted).
FakeCall* begin(State& s, const char* name) {
    // The caller must hold the lock. The count rises before the capacity test: the 65th call takes
    // index 64, gets null and leaves the count at 65.
    int index = s.count++;
    if (index >= kMaxKept) return nullptr;
    FakeCall* call = &s.calls[index];
    // A slot may still hold a call from before fake_reset, which clears only the count. Zeroing
    // also ends the name, since strncpy copies at most 31 of its 32 bytes.
    memset(call, 0, sizeof(*call));
    strncpy(call->name, name, sizeof(call->name) - 1);
    return call;
}

// Without a block, hasPortBlock stays false from the clearing in begin. A non-null block must have
// at least kPortBlockSize readable bytes.
void keepPortBlock(FakeCall* call, const void* portParams) {
    if (call == nullptr || portParams == nullptr) return;
    call->hasPortBlock = true;
    memcpy(call->portBlock, portParams, kPortBlockSize);
}

// Keeps a record-based call: its two records and the port block as they came in.
template <typename P, typename R>
void keepRecords(State& s, const char* name, const P* param, P FakeCall::*paramSlot,
                 const R* result, R FakeCall::*resultSlot, const void* portParams) {
    FakeCall* call = begin(s, name);
    if (call == nullptr) return;
    // The member pointer picks the FakeCall field for this record type. The record is copied, so
    // the caller may reuse its own; a null one leaves the field zeroed.
    if (param != nullptr) call->*paramSlot = *param;
    if (result != nullptr) call->*resultSlot = *result;
    keepPortBlock(call, portParams);
}

// Negative values keep their sign, while a uint32_t of 0xFFFFFFFF becomes 4294967295. The branch
// is chosen at compile time because static_cast can't turn a pointer into an integer. Only the
// address is kept, not what it points to.
template <typename T>
int64_t widen(T value) {
    if constexpr (std::is_pointer<T>::value) {
        return static_cast<int64_t>(reinterpret_cast<uintptr_t>(value));
    } else {
        return static_cast<int64_t>(value);
    }
}

// Takes the lock itself, so a caller must not already hold it: the mutex isn't recursive.
template <typename... Args>
void recordArgs(const char* name, Args... args) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    FakeCall* call = begin(s, name);
    if (call == nullptr) return;
    // The leading 0 keeps the array from being empty for a call without arguments, so argument i
    // sits at values[i + 1].
    int64_t values[] = {0, widen(args)...};
    call->argCount = static_cast<int>(sizeof...(Args));
    // Nothing checks the bound here. Run4PixelProc fills args exactly with its 24 arguments, so a
    // longer list needs a larger array in FakeCall.
    for (int i = 0; i < call->argCount; i++) call->args[i] = values[i + 1];
}

}  // namespace

extern "C" {

int Initialize_run4pixel(LibGainmapGenParam* param, void* port_params,
                         LibGainmapGenResult* result) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // Must come before the answers are written, so that gainmapResult shows what the caller passed
    // in.
    keepRecords(s, "Initialize_run4pixel", param, &FakeCall::gainmapParam, result,
                &FakeCall::gainmapResult, port_params);
    // The answers are written even when the store is full and the call was only counted.
    if (result != nullptr) {
        result->pd_xtc_status = s.pdXtcStatus;
        result->gainmap_result[0] = s.gainmapResult[0];
        result->gainmap_result[1] = s.gainmapResult[1];
    }
    return 0;
}

// The result record is kept but not written, so the caller finds its own values unchanged.
int Run_4pixelproc(LibProcessParam* param, void* port_params, LibProcessResult* result) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    keepRecords(s, "Run_4pixelproc", param, &FakeCall::processParam, result,
                &FakeCall::processResult, port_params);
    return 0;
}

#ifndef FAKE_WITHOUT_DEINITIALIZE
// Defining FAKE_WITHOUT_DEINITIALIZE builds the fake without this entry point.
int DeInitialize_run4pixel() {
    recordArgs("DeInitialize_run4pixel");
    return 0;
}
#endif

// Writes nothing through gainmap or out; both appear in the record as addresses.
int XTCgainMapGen(const uint8_t* eep, uint8_t* gainmap, uint32_t full_width, uint32_t full_height,
                  uint32_t arg4, uint32_t eep_size, uint64_t arg6, uint64_t arg7, int32_t xtc_type,
                  int32_t bayer_order, int32_t* out) {
    recordArgs("XTCgainMapGen", eep, gainmap, full_width, full_height, arg4, eep_size, arg6, arg7,
               xtc_type, bayer_order, out);
    return 0;
}

int Run4PixelInit(uint32_t curr_width, uint32_t curr_height, int32_t wb_gr, int32_t wb_r,
                  int32_t wb_b, int32_t wb_gb, int32_t bit_depth, int32_t pedestal,
                  int32_t bayer_order, uint8_t* xtalk_gainmap, int32_t user_mode, int32_t* out,
                  int32_t* port0, int32_t* port1, int32_t* port2, int32_t* port3,
                  int32_t algorithm_type, int32_t lib_param0, int32_t lib_param1,
                  int32_t lib_param2, int32_t* lib_out0, int32_t* lib_out1) {
    recordArgs("Run4PixelInit", curr_width, curr_height, wb_gr, wb_r, wb_b, wb_gb, bit_depth,
               pedestal, bayer_order, xtalk_gainmap, user_mode, out, port0, port1, port2, port3,
               algorithm_type, lib_param0, lib_param1, lib_param2, lib_out0, lib_out1);
    // Locked only after recordArgs has released the mutex; holding it across that call would lock
    // it twice on one thread.
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.run4PixelInitResult;
}

int Run4PixelProc(uint8_t* src, uint8_t* dst, uint32_t curr_width, uint32_t curr_height,
                  int32_t wb_gr, int32_t wb_r, int32_t wb_b, int32_t wb_gb, int32_t bit_depth,
                  int32_t pedestal, int32_t bayer_order, uint8_t* xtalk_gainmap, int32_t user_mode,
                  int32_t* out, int32_t* port0, int32_t* port1, int32_t* port2, int32_t* port3,
                  int32_t algorithm_type, int32_t lib_param0, int32_t lib_param1,
                  int32_t lib_param2, int32_t* lib_out0, int32_t* lib_out1) {
    recordArgs("Run4PixelProc", src, dst, curr_width, curr_height, wb_gr, wb_r, wb_b, wb_gb,
               bit_depth, pedestal, bayer_order, xtalk_gainmap, user_mode, out, port0, port1, port2,
               port3, algorithm_type, lib_param0, lib_param1, lib_param2, lib_out0, lib_out1);
    return 0;
}

int Run4PixelDeInit(int32_t algorithm_type) {
    recordArgs("Run4PixelDeInit", algorithm_type);
    return 0;
}

int fake_call_count() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.count;
}

// The pointer leads into the shared store and is used after the lock is released. After a reset,
// new calls overwrite the record behind it.
const FakeCall* fake_call(int index) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (index < 0 || index >= s.count || index >= kMaxKept) return nullptr;
    return &s.calls[index];
}

const FakeCall* fake_last_call(const char* name) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // With 70 calls received, kept is 64 and the search starts at index 63, so a later call of
    // this name isn't found.
    int kept = s.count < kMaxKept ? s.count : kMaxKept;
    for (int i = kept - 1; i >= 0; i--) {
        if (strcmp(s.calls[i].name, name) == 0) return &s.calls[i];
    }
    return nullptr;
}

int fake_count_of(const char* name) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    int kept = s.count < kMaxKept ? s.count : kMaxKept;
    int found = 0;
    for (int i = 0; i < kept; i++) {
        if (strcmp(s.calls[i].name, name) == 0) found++;
    }
    return found;
}

// The answers set by a test survive this; only the record starts again. Old slots are out of reach
// because lookups stop at the count.
void fake_reset() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.count = 0;
}

void fake_set_pd_xtc_status(int32_t status) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.pdXtcStatus = status;
}

void fake_set_gainmap_result(int32_t first, int32_t second) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.gainmapResult[0] = first;
    s.gainmapResult[1] = second;
}

// Stays in force for each later Run4PixelInit call until it is set again.
void fake_set_run4pixelinit_result(int32_t result) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.run4PixelInitResult = result;
}

}  // extern "C"

// The fake must be callable through the binding's pointer types unchanged.
static_assert(std::is_same<decltype(&Initialize_run4pixel), Initialize_run4pixel_t>::value, "");
// is_same wants an exact match, so changing one parameter type on either side stops the build.
static_assert(std::is_same<decltype(&Run_4pixelproc), Run_4pixelproc_t>::value, "");
#ifndef FAKE_WITHOUT_DEINITIALIZE
// Under the same condition as the definition, so the check goes away together with the function.
static_assert(std::is_same<decltype(&DeInitialize_run4pixel), DeInitialize_run4pixel_t>::value, "");
#endif
static_assert(std::is_same<decltype(&XTCgainMapGen), XTCgainMapGen_t>::value, "");
static_assert(std::is_same<decltype(&Run4PixelInit), Run4PixelInit_t>::value, "");
static_assert(std::is_same<decltype(&Run4PixelProc), Run4PixelProc_t>::value, "");
static_assert(std::is_same<decltype(&Run4PixelDeInit), Run4PixelDeInit_t>::value, "");
