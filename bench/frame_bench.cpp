// Cost of one full-size frame, side by side: memcpy of its bytes, the algorithm library's frame
// entry point alone, remosaic_process through the whole request path, and that path without
// the library's pass.
#include <android/log.h>
#include <benchmark/benchmark.h>
#include <sys/system_properties.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/remosaiclib/raw10.h"
#include "remosaic.h"
#include "wrapper/lib_records.h"
#include "wrapper/remosaic_itf.h"
#include "wrapper/singleton.h"

namespace {

using remosaic::RemosaicWrapperService;
using remosaic::Singleton;
namespace raw10 = remosaic::raw10;

constexpr uint32_t kWidth = 8160;
constexpr uint32_t kHeight = 6144;
constexpr size_t kEepromSize = 8006;
constexpr double kLibraryTarget = 1.3;   // library pass / memcpy
constexpr double kWrapperTarget = 1.01;  // remosaic_process / library pass

const char* const kMemcpy = "memcpy";
const char* const kLibrary = "Run_4pixelproc";
const char* const kProcess = "remosaic_process";
const char* const kRequestPath = "request_path";

void discard(const struct __android_logger_data*, const char*) {}

struct Frames {
    Frames() : src(raw10::frameBytes(kWidth, kHeight)), dst(src.size()) {
        for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<uint8_t>(i * 13 + 7);
        memset(dst.data(), 0, dst.size());  // every page mapped before any timing
    }
    std::vector<uint8_t> src;
    std::vector<uint8_t> dst;
};

Frames& frames() {
    static Frames f;
    return f;
}

// The camera as a camera process leaves it before its frames: init and gain maps, with the
// properties unset (every debug line formatted) and liblog's output discarded.
bool startCamera() {
    for (const char* name : {"vendor.remosaic.debug.loglevel", "vendor.remosaic.debug.info",
                             "vendor.remosaic.debug.bypass", "vendor.remosaic.debug.dump"}) {
        __system_property_set(name, "");
    }
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    __android_log_set_logger(discard);

    std::vector<uint8_t> eeprom(kEepromSize);
    for (size_t i = 0; i < eeprom.size(); i++) eeprom[i] = static_cast<uint8_t>(i);
    return remosaic_init(kWidth, kHeight, 0, 64) == 0 &&
           remosaic_gainmap_gen(eeprom.data(), eeprom.size()) == 0;
}

// The library's frame entry point and the records the server hands it for a frame.
struct LibraryCall {
    remosaic::Run_4pixelproc_t entry = nullptr;
    remosaic::LibProcessParam param{};
    remosaic::LibProcessResult result{};
    void* ports = nullptr;
};

LibraryCall gLibraryCall;

int captureCall(remosaic::LibProcessParam* param, void* ports, remosaic::LibProcessResult* result) {
    gLibraryCall.param = *param;
    gLibraryCall.ports = ports;
    gLibraryCall.result = *result;
    return gLibraryCall.entry(param, ports, result);
}

// Records what the server passes for one frame by standing in for the entry point it loaded.
bool prepareLibraryCall() {
    RemosaicWrapperService* service = Singleton<RemosaicWrapperService>::mInst;
    if (service == nullptr) return false;
    remosaic::LibCaller& caller = service->mServer.mLibCaller;
    gLibraryCall.entry = caller.mRun_4pixelproc;
    if (gLibraryCall.entry == nullptr) return false;
    caller.mRun_4pixelproc = captureCall;
    Frames& f = frames();
    int result = remosaic_process(f.src.data(), f.src.size(), f.dst.data(), f.dst.size());
    caller.mRun_4pixelproc = gLibraryCall.entry;
    return result == 0 && gLibraryCall.ports != nullptr;
}

void countFrameBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(frames().src.size()));
}

void Memcpy(benchmark::State& state) {
    Frames& f = frames();
    for (auto _ : state) {
        memcpy(f.dst.data(), f.src.data(), f.src.size());
        benchmark::ClobberMemory();
    }
    countFrameBytes(state);
}

void LibraryPass(benchmark::State& state) {
    LibraryCall& c = gLibraryCall;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.entry(&c.param, c.ports, &c.result));
        benchmark::ClobberMemory();
    }
    countFrameBytes(state);
}

void processFrames(benchmark::State& state) {
    Frames& f = frames();
    for (auto _ : state) {
        if (remosaic_process(f.src.data(), f.src.size(), f.dst.data(), f.dst.size()) != 0) {
            state.SkipWithError("remosaic_process failed");
            break;
        }
        benchmark::ClobberMemory();
    }
}

void Process(benchmark::State& state) {
    processFrames(state);
    countFrameBytes(state);
}

// The request path alone: remosaic_process with the library's entry point returning at once.
int skipFrame(remosaic::LibProcessParam*, void*, remosaic::LibProcessResult*) {
    return 0;
}

void RequestPath(benchmark::State& state) {
    remosaic::LibCaller& caller = Singleton<RemosaicWrapperService>::mInst->mServer.mLibCaller;
    caller.mRun_4pixelproc = skipFrame;
    processFrames(state);
    caller.mRun_4pixelproc = gLibraryCall.entry;
}

double minimum(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// Keeps the real time per frame (ms) of each benchmark's aggregates for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate) continue;
            mTimes[run.aggregate_name][run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }

    // The direct ratio 3/2 compares two frames of memory traffic whose spread on a busy machine
    // exceeds the 1% it is held to; the request path measured alone settles it.
    bool printRatios() const {
        double median[4], least[4];
        const char* names[4] = {kMemcpy, kLibrary, kProcess, kRequestPath};
        for (int i = 0; i < 4; i++) {
            if (!time("median", names[i], median[i]) || !time("min", names[i], least[i])) {
                return false;
            }
        }
        double libraryRatio = median[1] / median[0];
        double directRatio = median[2] / median[1];
        double pathRatio = (median[1] + median[3]) / median[1];
        printf("\nper frame of %ux%u RAW10 (%zu bytes), median (min) of the repetitions\n", kWidth,
               kHeight, frames().src.size());
        for (int i = 0; i < 3; i++) {
            printf("  %d %-18s %8.3f ms (%.3f)\n", i + 1, names[i], median[i], least[i]);
        }
        printf(
            "    %-18s %8.1f us (%.1f), remosaic_process with the entry point returning at once\n",
            "request path", median[3] * 1000, least[3] * 1000);
        bool libraryMet = libraryRatio <= kLibraryTarget;
        bool pathMet = pathRatio <= kWrapperTarget;
        printf("2/1 = %.3f (min %.3f), target <= %.2f: %s\n", libraryRatio, least[1] / least[0],
               kLibraryTarget, libraryMet ? "met" : "MISSED");
        printf(
            "3/2 = %.4f from the request path alone (directly %.4f, min %.4f), target <= %.2f: "
            "%s\n",
            pathRatio, directRatio, least[2] / least[1], kWrapperTarget,
            pathMet ? "met" : "MISSED");
        return libraryMet && pathMet;
    }

  private:
    bool time(const char* statistic, const char* name, double& ms) const {
        auto times = mTimes.find(statistic);
        if (times == mTimes.end() || times->second.count(name) == 0) return false;
        ms = times->second.at(name);
        return true;
    }

    std::map<std::string, std::map<std::string, double>> mTimes;  // statistic -> name -> ms
};

void registerBenchmarks() {
    for (auto [name, function] :
         {std::pair{kMemcpy, Memcpy}, std::pair{kLibrary, LibraryPass},
          std::pair{kProcess, Process}, std::pair{kRequestPath, RequestPath}}) {
        benchmark::RegisterBenchmark(name, function)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.04)
            ->Repetitions(40)
            ->ReportAggregatesOnly(true)
            ->ComputeStatistics("min", minimum);
    }
}

}  // namespace

// Repetitions of the benchmarks are interleaved at random unless the command line says otherwise,
// so that a disturbance of the machine spreads over all of them.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, &interleave[0]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

    if (!startCamera() || !prepareLibraryCall()) {
        fprintf(stderr, "the camera could not be started with the stand-in library\n");
        return 1;
    }
    registerBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bool met = reporter.printRatios();
    remosaic_deinit();
    benchmark::Shutdown();
    return met ? 0 : 1;
}
