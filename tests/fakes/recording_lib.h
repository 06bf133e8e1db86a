// Control and inspection of the recording fake algorithm library used by the tests.
#pragma once

#include <cstdint>

#include "wrapper/lib_records.h"

// One call the fake received. Record-based calls keep their records and the port block as they
// were at entry; argument-list calls keep their arguments widened to 64 bits, in order.
struct FakeCall {
    char name[32];  // the entry point's name, e.g. "Run_4pixelproc"
    remosaic::LibGainmapGenParam gainmapParam;
    remosaic::LibGainmapGenResult gainmapResult;  // as passed in, before the fake writes it
    remosaic::LibProcessParam processParam;
    remosaic::LibProcessResult processResult;
    bool hasPortBlock;  // port_params was non-null
    uint8_t portBlock[remosaic::kPortBlockSize];
    int argCount;
    int64_t args[24];
};

extern "C" {

// Calls recorded since the last reset, in order (at most 64 kept; later ones only counted).
int fake_call_count();
const FakeCall* fake_call(int index);
void fake_reset();
// The latest kept call with this name, or null; how many kept calls carry this name.
const FakeCall* fake_last_call(const char* name);
int fake_count_of(const char* name);

// What the fake answers: pd_xtc_status and gainmap_result written into LibGainmapGenResult,
// and the result of Run4PixelInit.
void fake_set_pd_xtc_status(int32_t status);
void fake_set_gainmap_result(int32_t first, int32_t second);
void fake_set_run4pixelinit_result(int32_t result);

}  // extern "C"
