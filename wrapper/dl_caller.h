// Binding to the algorithm library: opening it, its entry points, start-up and shut-down.
#pragma once

#include "wrapper/lib_records.h"

namespace remosaic {

// Capability bits of a camera: which compute unit and which library generation.
constexpr int REMOSAIC_CAP_HVX = 1;
constexpr int REMOSAIC_CAP_GPU = 2;
constexpr int REMOSAIC_CAP_RECORD_API = 4;

// Compute unit named at the last open attempt: "GPU", "HVX" or "CPU".
extern char machineName[4];

// Lives inside the server; every member starts null.
class LibCaller {
  public:
    bool init(const char* libname, int caps);
    void cleanup();
    const char* error() const { return mError; }
    void initCowork();
    void deinitCowork(int caps);
    void runGainmapGen(int caps);
    void runRemosaic(int caps);

    const char* mError = nullptr;
    XTCgainMapGen_t mXTCgainMapGen = nullptr;
    Run4PixelProc_t mRun4PixelProc = nullptr;
    Initialize_run4pixel_t mInitialize_run4pixel = nullptr;
    Run_4pixelproc_t mRun_4pixelproc = nullptr;
    DeInitialize_run4pixel_t mDeInitialize_run4pixel = nullptr;
    Run4PixelInit_t mRun4PixelInit = nullptr;
    Run4PixelDeInit_t mRun4PixelDeInit = nullptr;
    void* mLibHandle = nullptr;
    // The loader frees its error text at the next dl* call, so keep our own copy.
    char mErrorText[512] = {};

  private:
    void setError(const char* text);
    template <typename F>
    bool lookup(F& entry, const char* name);
};

}  // namespace remosaic
