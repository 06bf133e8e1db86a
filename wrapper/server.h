// The request server: gain-map buffers, dispatch of numbered requests and their handlers.
#pragma once

#include <cstdint>

#include "wrapper/dl_caller.h"
#include "wrapper/lib_configurator.h"
#include "wrapper/request_param.h"

namespace remosaic {

// One gain-map image: 2-byte samples, `width` per row, `height` rows.
struct GainmapRawImage {
    int32_t fd;
    uint8_t* addr;
    uint64_t numBytes;
    uint64_t width;
    uint64_t height;
};

// Owns the calibration gain maps, the PD index maps and the port block handed to the library.
class Gainmap {
  public:
    Gainmap();
    ~Gainmap();

    bool port_init();
    bool xtalk_init(unsigned int width, unsigned int height);
    bool sensorxtalk_init(unsigned int n);
    bool sensorcluster_init(unsigned int n);
    bool pdxtalk_init(unsigned int width, unsigned int height);
    bool ggc_init(unsigned int width, unsigned int height);

    const GainmapRawImage& get() const { return mXtalk; }
    const GainmapRawImage& sensorget() const { return mSensorXtalk; }
    const GainmapRawImage& sensorclusterget() const { return mSensorCluster; }
    const GainmapRawImage& pdget() const { return mPdXtalk; }
    const GainmapRawImage& ggcget() const { return mGgc; }
    uint8_t* get_idx_map() const { return mIdxMap; }
    uint8_t* get_idx_map2() const { return mIdxMap2; }
    uint8_t* get_port_params() const { return mPortParams; }

    void cleanup();

    GainmapRawImage mXtalk;
    GainmapRawImage mSensorXtalk;
    GainmapRawImage mSensorCluster;
    GainmapRawImage mPdXtalk;
    GainmapRawImage mGgc;
    uint8_t* mIdxMap;
    uint8_t* mIdxMap2;
    uint8_t* mPortParams;
};

// Capability word per camera index; only camera 0 has one.
constexpr int kCameraCount = 1;
extern uint32_t cam_capability[kCameraCount];

// Receives numbered requests and keeps their state in the ArgumentsStorage singleton.
class RemosaicServer {
  public:
    RemosaicServer();
    ~RemosaicServer();

    // 1 when the request succeeded, -1 otherwise.
    int receive(const RequestParamHeader& request);

    bool doInit(const RequestInitParam& request);
    bool doGainmapGen(const RequestGainmapGenParam& param);
    bool doProcessParamSet(const RequestProcessParamSetParam& request);
    bool doProcessGainSet(const RequestProcessGainSetGain& request);
    bool doProcess(const RequestProcessParam& request);
    bool doDeinit(const RequestDeinitParam& request);

    void cleanup();
    bool setupLibrary(int index);
    void dbgPrint(const char* caller);

    Gainmap mGainmap;
    LibCaller mLibCaller;
    LibConfigurator mLibConfigurator;
    int32_t mCameraIndex;
};

}  // namespace remosaic
