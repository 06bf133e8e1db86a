// Fixture for server tests: builds the server as the service does and drives it by records.
#include "server_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/system_properties.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include "wrapper/server_dump.h"
#include "wrapper/singleton.h"

using namespace remosaic;

namespace remosaic_test {

// Builds request records and input data for the server tests and runs each test against a server
// placed in the fixture's own buffer. SetUp redirects the dump directory and then constructs the
// server; records from the builder functions go through send to receive, and tests read the
// outcome from the argument store, the captured log and the dump directory. The records hold raw
// addresses with descriptors of -1, so the object that owns the bytes must outlive every send of
// its record.
std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    // readdir gives entries in no fixed order; sorting makes the result the same on every run.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> readFile(const std::string& path) {
    // A file that can't be opened leaves the stream at its end, so the vector comes out empty
    // without a separate check.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

std::string verboseReport(const ArgumentsStorage& store) {
    std::vector<char> text(8192);
    store.toString(text.data(), text.size(), true);
    return std::string(text.data()) + "\n";
}

RemosaicServer* ServerHost::create() {
    // The old server's destructor must run before its memory is overwritten.
    destroy();
    // Each create reuses the same bytes. Without the clearing, a member the constructor leaves
    // unset could show a value from the previous server.
    memset(mMemory, 0, sizeof(mMemory));
    mServer = new (mMemory) RemosaicServer();
    return mServer;
}

void ServerHost::destroy() {
    if (mServer == nullptr) return;
    // The memory belongs to the host, so the destructor is called by hand and nothing is freed.
    // The null check above lets ~ServerHost run after TearDown has already destroyed the server.
    mServer->~RemosaicServer();
    mServer = nullptr;
}

RequestInitParam initRequest(uint64_t width, uint64_t height, int32_t camera) {
    auto request = makeRequest<RequestInitParam>(REQUEST_INIT);
    request.full_width = width;
    request.full_height = height;
    // Full and current size start equal here; the server replaces the full size with its own 8160
    // x 6144 and keeps this one.
    request.curr_width = width;
    request.curr_height = height;
    request.bayer_order = 2;
    request.pedestal = 64;
    request.camera_number = camera;
    return request;
}

RequestProcessParamSetParam paramSetRequest(int32_t gr, int32_t r, int32_t b, int32_t gb) {
    auto request = makeRequest<RequestProcessParamSetParam>(REQUEST_PROCESS_PARAM_SET);
    request.wb_gain[0] = gr;
    request.wb_gain[1] = r;
    request.wb_gain[2] = b;
    request.wb_gain[3] = gb;
    return request;
}

RequestProcessGainSetGain gainSetRequest(int32_t total, int32_t analog, int32_t digital) {
    auto request = makeRequest<RequestProcessGainSetGain>(REQUEST_PROCESS_GAIN_SET);
    request.total_gain = total;
    request.analog_gain = analog;
    request.digital_gain = digital;
    return request;
}

static std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    // Values wrap at 256: seed 1 gives 1, 8, 15 and so on, and byte 37 is 260 - 256 = 4. Two
    // different seeds differ at every offset.
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// Seeds 1 to 4 give each region its own first byte, so one passed in another's place shows up in a
// comparison.
EepromRegions::EepromRegions()
    : eep(pattern(2612, 1)), sensor(pattern(768, 2)), pd(pattern(4000, 3)), ggc(pattern(626, 4)) {}

RequestGainmapGenParam EepromRegions::request() const {
    auto request = makeRequest<RequestGainmapGenParam>(REQUEST_GAINMAP_GEN);
    request.eep_fd = request.sensor_eep_fd = request.pd_eep_fd = request.ggc_eep_fd = -1;
    request.eep_addr = const_cast<uint8_t*>(eep.data());
    request.eep_size = eep.size();
    request.sensor_eep_addr = const_cast<uint8_t*>(sensor.data());
    request.sensor_eep_size = sensor.size();
    request.pd_eep_addr = const_cast<uint8_t*>(pd.data());
    request.pd_eep_size = pd.size();
    request.ggc_eep_addr = const_cast<uint8_t*>(ggc.data());
    request.ggc_eep_size = ggc.size();
    return request;
}

// Two bytes per pixel: 4000 x 3000 needs 24,000,000 bytes for each frame.
Frames::Frames(uint64_t width, uint64_t height)
    : src(pattern(width * height * 2, 5)), dst(width * height * 2, 0) {}

RequestProcessParam Frames::request() const {
    auto request = makeRequest<RequestProcessParam>(REQUEST_PROCESS);
    request.src_fd = -1;
    request.dst_fd = -1;
    request.src_addr = const_cast<uint8_t*>(src.data());
    // The method is const but the record takes a writable pointer, hence the cast; the Frames
    // object itself must not be declared const if the destination is written.
    request.dst_addr = const_cast<uint8_t*>(dst.data());
    request.src_size = src.size();
    request.dst_size = dst.size();
    return request;
}

void ServerTest::SetUp() {
    setKnownDebugProperties();
    mDumpDir = makeTempDir("server");
    mSavedDirPath = Dump::mDirPath;
    // Only the pointer is stored, so mDumpDir must not change until TearDown puts the old path
    // back.
    Dump::mDirPath = mDumpDir.c_str();
    mHost.create();
}

void ServerTest::TearDown() {
    mHost.destroy();
    Dump::mDirPath = mSavedDirPath;
}

// Call this only while the store exists, since a failed EXPECT does not leave the function.
// ASSERT_NE won't compile here because it expands to a return without a value.
ArgumentsStorage& ServerTest::store() {
    ArgumentsStorage* store = Singleton<ArgumentsStorage>::mInst;
    EXPECT_NE(nullptr, store);
    return *store;
}

int ServerTest::sendNum(uint32_t num) {
    RequestParamHeader header;
    header.num = num;
    return send(header);
}

void ServerTest::initAndGenerate() {
    RequestInitParam init = initRequest();
    ASSERT_EQ(1, send(init));
    RequestGainmapGenParam gen = mRegions.request();
    ASSERT_EQ(1, send(gen));
}

std::string ServerTest::dumpFile(const std::string& stem) const {
    std::string found;
    for (const std::string& name : listDir(mDumpDir)) {
        // "HHh_MMm_SSs_" comes first.
        if (name.size() > 12 && name.substr(12) == stem) {
            // A second match fails the test but the loop goes on, so the last match in sorted
            // order is returned.
            EXPECT_TRUE(found.empty()) << "two files end in " << stem;
            found = mDumpDir + "/" + name;
        }
    }
    return found;
}

}  // namespace remosaic_test
