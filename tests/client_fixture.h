// Fixture for tests of the exported interface: known properties, captured log, server access.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "wrapper/arguments_storage.h"
#include "wrapper/request_param.h"

namespace remosaic_test {

constexpr const char* kClient = "RemosaicClient";
constexpr const char* kVersionLine = "version : v1.0.0_packed_64";
constexpr uint64_t kEepromBytes = 8006;

// "%p" of an address, as the library's lines print it.
std::string pointerText(const void* address);

// An EEPROM calibration buffer of `size` bytes whose contents depend on `seed`.
std::vector<uint8_t> eepromBuffer(uint64_t size = kEepromBytes, uint8_t seed = 1);

// A request handed straight to the service, past the client state (the service is created
// when missing, as the first request would).
int sendToService(const remosaic::RequestParamHeader& request);
int sendDeinitToService();
int sendInitToService(uint64_t width, uint64_t height);

// The parameter store of the running server; null when no server holds one.
remosaic::ArgumentsStorage* storeOrNull();

// True when neither the proxy nor the service singleton exists.
bool singletonsReleased();

// Numbers of the requests that reached the server, from its "REQUEST num : %u E" lines.
std::vector<unsigned> requestsSeen(const LogCapture& log);
// "RET_OK" / "RET_NG" of the server's exit lines, in order.
std::vector<std::string> requestResults(const LogCapture& log);
// Names of the timing lines ("<name> : S.SSSS\n" from "operator()"), in order; a line of the
// client's module and function that does not have that form is reported as a test failure.
std::vector<std::string> timedCalls(const LogCapture& log);
// Messages of the client's lines other than its timing lines.
std::vector<std::string> clientMessages(const LogCapture& log);
// Number of lines at warning priority or above, of every module.
int problemLines(const LogCapture& log);

class ClientTest : public ::testing::Test {
  protected:
    void SetUp() override;

    LogCapture mLog;
};

}  // namespace remosaic_test
