// Fixture for tests of the exported interface: known properties, captured log, server access.
#include "client_fixture.h"

#include <android/log.h>
#include <sys/system_properties.h>

#include <cctype>
#include <cstdio>

#include "support/test_env.h"
#include "wrapper/remosaic_itf.h"
#include "wrapper/singleton.h"

using remosaic::ArgumentsStorage;
using remosaic::RemosaicProxy;
using remosaic::RemosaicWrapperService;
using remosaic::Singleton;

namespace remosaic_test {

// Helpers that let tests look behind the exported interface in two ways. Requests can go straight
// to the service singleton, which changes the server while the client's saved state stays as it
// was, and the captured log is parsed back into request numbers, results, timing names and
// messages. The parsers pick lines by module and function name and then by message format, so a
// change of a log text in the library has to be matched here.
std::string pointerText(const void* address) {
    char text[32];
    snprintf(text, sizeof(text), "%p", address);
    return text;
}

std::vector<uint8_t> eepromBuffer(uint64_t size, uint8_t seed) {
    std::vector<uint8_t> buffer(size);
    // The value is cut to a byte, so it repeats every 256 bytes. Two different seeds give buffers
    // that differ at every position.
    for (uint64_t i = 0; i < size; i++) buffer[i] = static_cast<uint8_t>(i * 7 + seed);
    return buffer;
}

// Returns the service's own answer, where the tests expect 1 for success, unlike the 0 of the
// exported functions.
int sendToService(const remosaic::RequestParamHeader& request) {
    RemosaicWrapperService* service = Singleton<RemosaicWrapperService>::get();
    if (service == nullptr) return -1;
    return service->request(request);
}

int sendDeinitToService() {
    auto request = remosaic::makeRequest<remosaic::RequestDeinitParam>(remosaic::REQUEST_DEINIT);
    return sendToService(request);
}

int sendInitToService(uint64_t width, uint64_t height) {
    auto request = remosaic::makeRequest<remosaic::RequestInitParam>(remosaic::REQUEST_INIT);
    request.full_width = width;
    request.full_height = height;
    request.curr_width = width;
    request.curr_height = height;
    return sendToService(request);
}

ArgumentsStorage* storeOrNull() {
    // Reads the instance pointer directly, because get() would create a store and hide that there
    // was none.
    return Singleton<ArgumentsStorage>::mInst;
}

bool singletonsReleased() {
    return Singleton<RemosaicProxy<RemosaicWrapperService>>::mInst == nullptr &&
           Singleton<RemosaicWrapperService>::mInst == nullptr;
}

std::vector<unsigned> requestsSeen(const LogCapture& log) {
    std::vector<unsigned> out;
    for (const LogLine& line : log.lines()) {
        unsigned num = 0;
        char end = 0;
        // Both conversions must succeed and the letter be E: "REQUEST num : 6 E" yields 6, while
        // an exit line is passed over.
        if (line.module == "RemosaicServer" && line.function == "receive" &&
            sscanf(line.message.c_str(), "REQUEST num : %u %c", &num, &end) == 2 && end == 'E') {
            out.push_back(num);
        }
    }
    return out;
}

std::vector<std::string> requestResults(const LogCapture& log) {
    std::vector<std::string> out;
    for (const LogLine& line : log.lines()) {
        size_t at = line.message.find(" X, ret : ");
        if (line.module == "RemosaicServer" && line.function == "receive" &&
            at != std::string::npos) {
            // 10 is the length of " X, ret : ", so what remains is the bare result.
            out.push_back(line.message.substr(at + 10));
        }
    }
    return out;
}

namespace {

// "<name> : S.SSSS\n": a lower-case name, one or more digits, a point, four digits.
bool parseTiming(const std::string& message, std::string* name) {
    size_t colon = message.find(" : ");
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; i++) {
        if (!islower(static_cast<unsigned char>(message[i])) && message[i] != '_') return false;
    }
    std::string seconds = message.substr(colon + 3);
    size_t point = seconds.find('.');
    // For "1.2000\n" the point is at 1 and the size is 7: the point, four digits and the feed make
    // point + 6.
    if (point == std::string::npos || point == 0 || seconds.size() != point + 6 ||
        seconds.back() != '\n') {
        return false;
    }
    // Stops before the final feed, which was checked above.
    for (size_t i = 0; i + 1 < seconds.size(); i++) {
        if (i != point && !isdigit(static_cast<unsigned char>(seconds[i]))) return false;
    }
    *name = message.substr(0, colon);
    return true;
}

}  // namespace

std::vector<std::string> timedCalls(const LogCapture& log) {
    std::vector<std::string> out;
    for (const LogLine& line : log.lines()) {
        if (line.module != kClient || line.function != "operator()") continue;
        std::string name;
        EXPECT_TRUE(parseTiming(line.message, &name)) << line.raw;
        EXPECT_EQ(ANDROID_LOG_DEBUG, line.priority) << line.raw;
        // The name stays empty when parsing failed, so a malformed line fails the test but adds no
        // entry.
        if (!name.empty()) out.push_back(name);
    }
    return out;
}

std::vector<std::string> clientMessages(const LogCapture& log) {
    std::vector<std::string> out;
    for (const LogLine& line : log.lines()) {
        if (line.module == kClient && line.function != "operator()") out.push_back(line.message);
    }
    return out;
}

int problemLines(const LogCapture& log) {
    int count = 0;
    for (const LogLine& line : log.lines()) {
        if (line.priority >= ANDROID_LOG_WARN) count++;
    }
    return count;
}

void ClientTest::SetUp() {
    setKnownDebugProperties();
    // Comes last, so that lines logged while the properties were set do not count for the test.
    mLog.clear();
}

}  // namespace remosaic_test
