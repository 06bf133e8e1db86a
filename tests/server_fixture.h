// Fixture for server tests: builds the server as the service does and drives it by records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/test_env.h"
#include "wrapper/arguments_storage.h"
#include "wrapper/request_param.h"
#include "wrapper/server.h"

namespace remosaic_test {

constexpr const char* kServer = "RemosaicServer";

// Names of the entries of a directory, sorted; empty when it can't be read.
std::vector<std::string> listDir(const std::string& dir);
// The bytes of a file; empty when it can't be read.
std::vector<uint8_t> readFile(const std::string& path);
// The status report as the text dumps write it.
std::string verboseReport(const remosaic::ArgumentsStorage& store);

// The server in zero-filled memory, as the service singleton creates it.
class ServerHost {
  public:
    ~ServerHost() { destroy(); }
    remosaic::RemosaicServer* create();
    void destroy();
    remosaic::RemosaicServer* get() { return mServer; }

  private:
    alignas(remosaic::RemosaicServer) unsigned char mMemory[sizeof(remosaic::RemosaicServer)];
    remosaic::RemosaicServer* mServer = nullptr;
};

remosaic::RequestInitParam initRequest(uint64_t width = 4000, uint64_t height = 3000,
                                       int32_t camera = 0);
remosaic::RequestProcessParamSetParam paramSetRequest(int32_t gr, int32_t r, int32_t b, int32_t gb);
remosaic::RequestProcessGainSetGain gainSetRequest(int32_t total, int32_t analog, int32_t digital);

// EEPROM regions of the sizes the client sends for quad50, with distinct contents.
struct EepromRegions {
    EepromRegions();
    remosaic::RequestGainmapGenParam request() const;
    std::vector<uint8_t> eep, sensor, pd, ggc;
};

// Source and destination frames of the current size.
struct Frames {
    Frames(uint64_t width = 4000, uint64_t height = 3000);
    remosaic::RequestProcessParam request() const;
    std::vector<uint8_t> src, dst;
};

// Properties set to known values, dumps pointed at a temporary directory, the server built.
class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    remosaic::RemosaicServer& server() { return *mHost.get(); }
    remosaic::ArgumentsStorage& store();
    int send(const remosaic::RequestParamHeader& request) { return server().receive(request); }
    int sendNum(uint32_t num);
    // Init with 4000 x 3000, then generation with the quad50 regions; both must succeed.
    void initAndGenerate();
    // Path of the one dump file whose name ends, after its time of day, in `stem`; "" if none.
    std::string dumpFile(const std::string& stem) const;

    ServerHost mHost;
    LogCapture mLog;
    EepromRegions mRegions;
    std::string mDumpDir;
    const char* mSavedDirPath = nullptr;
};

}  // namespace remosaic_test
