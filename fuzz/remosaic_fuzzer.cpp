// libFuzzer target: arbitrary sequences of the exported calls, arguments and property changes.
#include <android/log.h>
#include <dirent.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/system_properties.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_memory.h"
#include "remosaic.h"
#include "wrapper/arguments_storage.h"
#include "wrapper/remosaic_itf.h"
#include "wrapper/server_dump.h"
#include "wrapper/singleton.h"

namespace {

using remosaic::ArgumentsStorage;
using remosaic::RemosaicWrapperService;
using remosaic::Singleton;
using remosaic_fuzz::FrameArena;
using Proxy = remosaic::RemosaicProxy<RemosaicWrapperService>;

constexpr int kMaxCalls = 48;
constexpr uintptr_t kAddressFloor = 65536;  // the library must refuse addresses up to here
constexpr size_t kEepromSize = 8006;
constexpr size_t kMaxEepromSize = 20000;
// A claimed buffer size may exceed the frame by this much and still be backed by memory.
constexpr uint64_t kMaxClaimExcess = 1 << 20;
// Frames above this size are expensive under the sanitizers: one per input gets real memory.
constexpr uint64_t kLargeFrameBytes = 4 << 20;
constexpr int kLargeFramesPerInput = 1;
// Largest frame the library may touch that still gets real memory (the full sensor frame).
constexpr uint64_t kMaxFrameBytes = 8160ull * 6144 * 5 / 4;
constexpr uint64_t kMaxFrameArgumentBytes = kMaxFrameBytes + kMaxClaimExcess;

struct Size {
    int width;
    int height;
};

// The sizes the sensor's crop rule knows, and small ones that keep executions fast.
const Size kCropSizes[] = {{8160, 6144}, {4080, 3072}, {4096, 3072},
                           {8160, 6112}, {8160, 6120}, {4080, 3000}};
const Size kSmallSizes[] = {{64, 64}, {128, 32}, {32, 32}, {96, 64}, {64, 128}, {256, 32}};
const unsigned int kBayerOrders[] = {0, 1, 2, 3, 4, 0xffffffffu};
const int kPedestals[] = {0, 64, 256, 1023, -1};
const int16_t kGains[] = {0, 1, 256, 1024, 2048, 4095, -1, INT16_MAX, INT16_MIN};
const uint64_t kEepromSizes[] = {kEepromSize,    0, 1, kEepromSize - 1, kEepromSize + 1, 2612,
                                 2 * kEepromSize};
const char* const kProperties[] = {
    "vendor.remosaic.debug.loglevel",
    "vendor.remosaic.debug.info",
    "vendor.remosaic.debug.bypass",
    "vendor.remosaic.debug.dump",
};
const char* const kPropertyValues[] = {"",    "0",   "1",   "2",   "3",   "4",
                                       "7",   "-1",  "15",  "16",  "17",  "64",
                                       "256", "511", "512", "abc", " 2x", "99999999999"};

std::string gDumpDir;         // the dumps of every input go here
std::string gMissingDumpDir;  // a directory whose parent does not exist

void discard(const struct __android_logger_data*, const char*) {}

// RAW10: four pixels in five bytes.
uint64_t frameBytes(int width, int height) {
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 5 / 4;
}

void fail(const char* what) {
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}

void expectReleased(const char* when) {
    if (Singleton<Proxy>::mInst != nullptr) fail(when);
    if (Singleton<RemosaicWrapperService>::mInst != nullptr) fail(when);
    if (Singleton<ArgumentsStorage>::mInst != nullptr) fail(when);
}

void resetEnvironment() {
    for (const char* name : kProperties) __system_property_set(name, "");
    remosaic::Dump::mDirPath = gDumpDir.c_str();
}

// Files of one input would otherwise pile up, one set per second of the run.
void clearDumpDir() {
    DIR* dir = opendir(gDumpDir.c_str());
    if (dir == nullptr) return;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

void removeDumpDir() {
    clearDumpDir();
    rmdir(gDumpDir.c_str());
}

// Heap memory that frees itself; a size of 0 still gives a distinct address.
class Buffer {
  public:
    explicit Buffer(uint64_t size) : mData(static_cast<uint8_t*>(malloc(size != 0 ? size : 1))) {
        if (mData == nullptr) fail("out of memory in the fuzzer itself");
    }
    ~Buffer() { free(mData); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    uint8_t* data() const { return mData; }

  private:
    uint8_t* mData;
};

class Session {
  public:
    explicit Session(FuzzedDataProvider& fdp) : mFdp(fdp) {}

    void run() {
        int calls = mFdp.ConsumeIntegralInRange(1, kMaxCalls);
        for (int i = 0; i < calls && mFdp.remaining_bytes() > 0; i++) {
            switch (mFdp.ConsumeIntegralInRange(0, 9)) {
                case 0:
                    init();
                    break;
                case 1:
                    gainmapGen();
                    break;
                case 2:
                    gains<4>(remosaic_process_param_set);
                    break;
                case 3:
                    gains<3>(remosaic_process_gain_set);
                    break;
                case 4:
                case 5:
                    process();
                    break;
                case 6:
                    remosaic_deinit();
                    break;
                case 7:
                    remosaic_debug(mFdp.ConsumeIntegral<int>());
                    break;
                case 8:
                    setProperty();
                    break;
                default:
                    remosaic::Dump::mDirPath =
                        mFdp.ConsumeBool() ? gDumpDir.c_str() : gMissingDumpDir.c_str();
                    break;
            }
        }
        remosaic_deinit();
        expectReleased("after the input's de-init");
    }

  private:
    Size size() {
        if (mFdp.ConsumeBool()) {
            return mFdp.ConsumeBool() ? mFdp.PickValueInArray(kSmallSizes)
                                      : mFdp.PickValueInArray(kCropSizes);
        }
        if (mFdp.ConsumeBool()) {
            return {mFdp.ConsumeIntegralInRange(-8, 300), mFdp.ConsumeIntegralInRange(-8, 300)};
        }
        return {mFdp.ConsumeIntegral<int>(), mFdp.ConsumeIntegral<int>()};
    }

    int16_t gain() {
        return mFdp.ConsumeBool() ? mFdp.PickValueInArray(kGains) : mFdp.ConsumeIntegral<int16_t>();
    }

    void init() {
        Size s = size();
        unsigned int bayer = mFdp.ConsumeBool() ? mFdp.PickValueInArray(kBayerOrders)
                                                : mFdp.ConsumeIntegral<unsigned int>();
        int pedestal =
            mFdp.ConsumeBool() ? mFdp.PickValueInArray(kPedestals) : mFdp.ConsumeIntegral<int>();
        // Only values the request step accepts can reach the server, now or in a retry.
        if (s.width >= 1 && s.height >= 1 && bayer < 4 && pedestal >= 0) {
            uint64_t bytes = frameBytes(s.width, s.height);
            if (bytes > mFrameBytes) mFrameBytes = bytes;
        }
        remosaic_init(s.width, s.height, bayer, pedestal);
    }

    void gainmapGen() {
        if (mFdp.ConsumeIntegralInRange(0, 7) == 0) {
            remosaic_gainmap_gen(nullptr, mFdp.ConsumeIntegral<uint64_t>());
            return;
        }
        uint64_t size = mFdp.ConsumeBool()
                            ? mFdp.PickValueInArray(kEepromSizes)
                            : mFdp.ConsumeIntegralInRange<uint64_t>(0, kMaxEepromSize);
        Buffer eeprom(size);
        uint8_t seed = mFdp.ConsumeIntegral<uint8_t>();
        for (uint64_t i = 0; i < size; i++) eeprom.data()[i] = static_cast<uint8_t>(seed + i * 7);
        remosaic_gainmap_gen(eeprom.data(), size);
    }

    // Null now and then, otherwise N gains.
    template <size_t N>
    void gains(int (*call)(const int16_t*)) {
        if (mFdp.ConsumeIntegralInRange(0, 7) == 0) {
            call(nullptr);
            return;
        }
        int16_t values[N];
        for (int16_t& g : values) g = gain();
        call(values);
    }

    // Real memory covers both the claimed size and what the library touches for a frame of the
    // largest size it may hold; when that can't be had, only refused addresses are passed.
    uint8_t* frameArg(bool largeAllowed, FrameArena& arena, uint64_t& claim) {
        int kind = mFdp.ConsumeIntegralInRange(0, 3);  // null, low address, memory, memory
        switch (mFdp.ConsumeIntegralInRange(0, 3)) {
            case 0:
                claim = mFrameBytes;
                break;
            case 1:
                claim = 0;
                break;
            case 2:
                claim = mFdp.ConsumeIntegralInRange<uint64_t>(1, kMaxClaimExcess);
                break;
            default:
                claim = mFdp.ConsumeIntegral<uint64_t>();
                break;
        }
        if (kind == 0) return nullptr;
        uint64_t bytes = claim > mFrameBytes ? claim : mFrameBytes;
        bool affordable = mFrameBytes <= kMaxFrameBytes && claim <= mFrameBytes + kMaxClaimExcess &&
                          (bytes <= kLargeFrameBytes || largeAllowed);
        if (kind == 1 || !affordable) {
            return reinterpret_cast<uint8_t*>(
                mFdp.ConsumeIntegralInRange<uintptr_t>(1, kAddressFloor));
        }
        return arena.hold(bytes);
    }

    void process() {
        // One arena for each argument, so that a source and a destination never overlap.
        static FrameArena srcFrames(kMaxFrameArgumentBytes);
        static FrameArena dstFrames(kMaxFrameArgumentBytes);
        bool largeAllowed = mLargeFrames < kLargeFramesPerInput;
        uint64_t srcSize = 0, dstSize = 0;
        uint8_t* src = frameArg(largeAllowed, srcFrames, srcSize);
        uint8_t* dst = frameArg(largeAllowed, dstFrames, dstSize);
        if (mFrameBytes > kLargeFrameBytes && (srcFrames.held() || dstFrames.held())) {
            mLargeFrames++;
        }
        remosaic_process(src, srcSize, dst, dstSize);
        srcFrames.release();
        dstFrames.release();
    }

    void setProperty() {
        const char* name = mFdp.PickValueInArray(kProperties);
        if (mFdp.ConsumeBool()) {
            __system_property_set(name, mFdp.PickValueInArray(kPropertyValues));
        } else {
            __system_property_set(name, std::to_string(mFdp.ConsumeIntegral<int>()).c_str());
        }
    }

    FuzzedDataProvider& mFdp;
    uint64_t mFrameBytes = 0;  // the most a frame may touch, over the sizes init accepted
    int mLargeFrames = 0;
};

// Whatever the input did, a de-initialised library starts a camera like a new one.
void expectFreshStart() {
    resetEnvironment();
    static uint8_t eeprom[kEepromSize];
    for (size_t i = 0; i < kEepromSize; i++) eeprom[i] = static_cast<uint8_t>(i);
    const int width = 64, height = 64;
    Buffer src(frameBytes(width, height));
    Buffer dst(frameBytes(width, height));
    memset(src.data(), 0x5a, frameBytes(width, height));

    if (remosaic_init(width, height, 0, 0) != 0) fail("fresh init");
    if (remosaic_gainmap_gen(eeprom, kEepromSize) != 0) fail("fresh gain-map generation");
    const ArgumentsStorage* store = Singleton<ArgumentsStorage>::mInst;
    if (store == nullptr || !store->status[remosaic::INIT_DONE] ||
        !store->status[remosaic::GAINMAP_GEN_DONE]) {
        fail("fresh init and gain maps not recorded");
    }
    if (remosaic_process(src.data(), frameBytes(width, height), dst.data(),
                         frameBytes(width, height)) != 0) {
        fail("fresh frame");
    }
    remosaic_deinit();
    expectReleased("after the fresh sequence");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // REMOSAIC_FUZZ_LOG=1 keeps liblog's stderr logger, to follow one input.
    if (getenv("REMOSAIC_FUZZ_LOG") == nullptr) __android_log_set_logger(discard);

    const char* base = getenv("REMOSAIC_FUZZ_TMP");
    if (base == nullptr) base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/remosaic_fuzz.XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) fail("no temporary directory for the dumps");
    gDumpDir = pattern;
    gMissingDumpDir = gDumpDir + "/missing/camera";
    atexit(removeDumpDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    resetEnvironment();
    FuzzedDataProvider fdp(data, size);
    Session(fdp).run();
    expectFreshStart();
    if (remosaic_fuzz::recycledBlocksHeld() != 0) fail("gain maps still held after the de-init");
    clearDumpDir();
    return 0;
}
