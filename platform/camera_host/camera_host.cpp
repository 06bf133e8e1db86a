// Host stand-in of the vendor camera process: drives the library through its exported functions.
#include <android/log.h>
#include <sys/stat.h>
#include <sys/system_properties.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "libs/quad50.h"
#include "platform/camera_host/scene.h"
#include "platform/remosaiclib/raw10.h"
#include "remosaic.h"

namespace {

namespace raw10 = remosaic::raw10;

constexpr int kExitFailed = 1;  // a call failed, the output did not match, or a file failed
constexpr int kExitUsage = 2;   // bad options: nothing was driven

namespace quad50 = remosaic::quad50;

// Narrowed to the 32-bit type of the width and height in Options; both sides fit easily.
constexpr uint32_t kFullWidth = quad50::kFullWidth;
constexpr uint32_t kFullHeight = quad50::kFullHeight;
constexpr uint64_t kEepromBytes = quad50::kEepromSize;
constexpr unsigned kMaxFrames = 10000;
// Where the library writes its dumps; it creates only the last level itself.
constexpr const char* kDumpDir = "/data/vendor/camera";

// White-balance gains in units of 1/1024: 1843 is about 1.8 for red and 1536 is 1.5 for blue.
// drive() hands the same four values to the library before each frame.
const int16_t kWbGains[4] = {1843, 1024, 1024, 1536};  // R, Gr, Gb, B; 1024 is 1.0
const int16_t kAeGains[3] = {1, 1, 1};                 // total, analog, digital

// The sizes, ranges and defaults in this text are written out by hand, so a change to Options,
// acceptedSize(), parseOptions() or kMaxFrames has to be repeated here.
const char kUsage[] =
    "usage: camera_host [options]\n"
    "\n"
    "Drives libremosaic_wrapper.so as the vendor camera process does: remosaic_init,\n"
    "remosaic_gainmap_gen with the 8006-byte calibration buffer, then per frame\n"
    "remosaic_process_param_set, remosaic_process_gain_set and remosaic_process, and finally\n"
    "remosaic_deinit. Without options it renders a synthetic 8160x6144 quad-pixel RAW10 scene,\n"
    "processes one frame, writes it and checks it against the Bayer mosaic of the same scene.\n"
    "\n"
    "  --input FILE        quad-pixel frame, packed RAW10 (width * height * 5 / 4 bytes); the\n"
    "                      output is then checked against the pixel swap of this frame\n"
    "  --output FILE       where the last output frame goes\n"
    "                      (default ./remosaic_output_<width>x<height>.raw)\n"
    "  --width N           frame width (default 8160)\n"
    "  --height N          frame height (default 6144); the sizes the sensor crop accepts are\n"
    "                      8160x6144, 8160x6120, 4080x3072, and both sides multiples of 32 up\n"
    "                      to 8160x6144\n"
    "  --bayer-order N     0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR (default 0)\n"
    "  --pedestal N        black level, 0..1023 (default 64)\n"
    "  --eeprom FILE       calibration data, exactly 8006 bytes (default: synthetic)\n"
    "  --frames N          frames to process, 1..10000 (default 1)\n"
    "  --no-verify         do not check the output\n"
    "  --help              this text\n"
    "\n"
    "The library's log goes to stderr. vendor.remosaic.debug.loglevel (0..3) sets its level;\n"
    "unset, this program sets it to 1 (errors and warnings). Properties are read from the\n"
    "environment, e.g. env vendor.remosaic.debug.loglevel=3 camera_host.\n"
    "vendor.remosaic.debug.dump=1..15 makes the library write dumps to /data/vendor/camera,\n"
    "which this program creates first (it exits when it cannot).\n"
    "\n"
    "Exit status: 0 all calls returned 0 and the output matched; 1 a call failed, the output\n"
    "did not match or a file could not be written; 2 bad options.\n";

// The defaults describe a run without options. A null input or eeprom means that renderFrames()
// makes the data itself; an output left empty gets its name at the end of parseOptions().
struct Options {
    // Points into argv, as eeprom does, so nothing has to be freed and the text lasts as long as
    // the program.
    const char* input = nullptr;
    const char* eeprom = nullptr;
    std::string output;
    uint32_t width = kFullWidth;
    uint32_t height = kFullHeight;
    unsigned bayerOrder = 0;
    uint16_t pedestal = 64;
    unsigned frames = 1;
    bool verify = true;
    bool help = false;
};

// A heap block that says so when it can't be had, instead of throwing.
struct Buffer {
    // The new block is not cleared: the caller has to fill it before reading. A block held before
    // is freed, and after a failure size is 0, so size and data always agree here.
    bool allocate(uint64_t bytes) {
        data.reset(new (std::nothrow) uint8_t[bytes]);
        size = data != nullptr ? bytes : 0;
        if (data == nullptr) fprintf(stderr, "error: cannot allocate %" PRIu64 " bytes\n", bytes);
        return data != nullptr;
    }

    std::unique_ptr<uint8_t[]> data;
    uint64_t size = 0;
};

// Accepts decimal text within min..max and writes *value on success alone. The whole text must be
// used up: "12x" stops at the x and is refused, and empty text leaves end at its start.
bool parseNumber(const char* option, const char* text, long min, long max, long* value) {
    // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would
    // make a good number look out of range.
    errno = 0;
    char* end = nullptr;
    long parsed = strtol(text, &end, 10);
    if (end == text || *end != '\0') {
        fprintf(stderr, "error: %s needs a number, not '%s'\n", option, text);
        return false;
    }
    // On overflow strtol returns the nearest long, which could equal a limit of that type; the
    // errno test catches this whatever min and max are.
    if (errno == ERANGE || parsed < min || parsed > max) {
        fprintf(stderr, "error: %s %s is out of range (%ld..%ld)\n", option, text, min, max);
        return false;
    }
    *value = parsed;
    return true;
}

// The sizes the sensor crop of the library accepts, none larger than the full frame.
bool acceptedSize(uint32_t width, uint32_t height) {
    // Tested first because these sizes fail the alignment rule below: 6120 leaves 8 when divided
    // by 32, and 4080 leaves 16.
    if (quad50::fixedCropWindow(width, height) != nullptr) return true;
    const uint32_t align = quad50::kCropAlignment;
    // The lower bounds keep out 0, which is also a multiple of 32. All sizes accepted here have
    // sides that are multiples of 4 too, as the 4x4 tiles of the scene functions need.
    return width % align == 0 && height % align == 0 && width >= align && height >= align &&
           width <= kFullWidth && height <= kFullHeight;
}

// Returns false once a message has been printed. When an option is repeated, the last one counts.
// Range checks happen per option, but the size as a pair is judged after the loop.
bool parseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        const char* value = nullptr;
        size_t equals = arg.find('=');
        // Splits "--width=4080" at the first equals sign, so a file name may contain further ones.
        // The value points into argv rather than into arg, because Options keeps the pointer after
        // arg is gone.
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = argv[i] + equals + 1;
            arg.resize(equals);
        }

        // Stops at once, so arguments after the help option are not looked at and the size check
        // is skipped.
        if (arg == "--help" || arg == "-h") {
            options->help = true;
            return true;
        }
        if (arg == "--no-verify") {
            if (value != nullptr) {
                fprintf(stderr, "error: --no-verify takes no value\n");
                return false;
            }
            options->verify = false;
            continue;
        }
        // Settled before a value is fetched, so an unknown option does not use up the argument
        // after it. The chain below relies on this list: its last branch takes whatever remains to
        // be --frames.
        bool takesValue = arg == "--input" || arg == "--output" || arg == "--eeprom" ||
                          arg == "--width" || arg == "--height" || arg == "--bayer-order" ||
                          arg == "--pedestal" || arg == "--frames";
        if (!takesValue) {
            if (arg.compare(0, 1, "-") == 0) {
                fprintf(stderr, "error: unknown option '%s'\n", argv[i]);
            } else {
                fprintf(stderr, "error: unexpected argument '%s'\n", argv[i]);
            }
            return false;
        }
        if (value == nullptr) {
            if (i + 1 >= argc) {
                fprintf(stderr, "error: %s needs a value\n", arg.c_str());
                return false;
            }
            // Takes the next argument whatever it starts with, so "--pedestal -5" is reported as
            // out of range and not as a missing value.
            value = argv[++i];
        }

        const char* name = arg.c_str();
        long number = 0;
        if (arg == "--input" || arg == "--output" || arg == "--eeprom") {
            // Catches "--output=" as well, which would otherwise look like an output that was not
            // given and get the default name.
            if (*value == '\0') {
                fprintf(stderr, "error: %s needs a file name\n", name);
                return false;
            }
            if (arg == "--input") options->input = value;
            if (arg == "--output") options->output = value;
            if (arg == "--eeprom") options->eeprom = value;
        } else if (arg == "--width" || arg == "--height") {
            // One limit serves both sides here. A height of 8160 passes this test and is refused
            // by acceptedSize(), which knows the lower limit of 6144.
            if (!parseNumber(name, value, 1, kFullWidth, &number)) return false;
            (arg == "--width" ? options->width : options->height) = static_cast<uint32_t>(number);
        } else if (arg == "--bayer-order") {
            if (!parseNumber(name, value, 0, 3, &number)) return false;
            options->bayerOrder = static_cast<unsigned>(number);
        } else if (arg == "--pedestal") {
            if (!parseNumber(name, value, 0, 1023, &number)) return false;
            options->pedestal = static_cast<uint16_t>(number);
        } else {
            if (!parseNumber(name, value, 1, kMaxFrames, &number)) return false;
            options->frames = static_cast<unsigned>(number);
        }
    }

    // Has to wait until all arguments are read: width and height come in any order, and 4080 is
    // acceptable only together with 3072.
    if (!acceptedSize(options->width, options->height)) {
        fprintf(stderr,
                "error: %ux%u is not a size the sensor crop accepts: 8160x6144, 8160x6120, "
                "4080x3072, or both sides multiples of 32 up to 8160x6144\n",
                options->width, options->height);
        return false;
    }
    // Built last so that the name carries the final size, for example
    // ./remosaic_output_4080x3072.raw.
    if (options->output.empty()) {
        options->output = "./remosaic_output_" + std::to_string(options->width) + "x" +
                          std::to_string(options->height) + ".raw";
    }
    return true;
}

// Reads a file that must be exactly `bytes` long.
bool readExactly(const char* option, const char* path, uint64_t bytes, Buffer* buffer) {
    // The type and size are checked before the file is opened, so a pipe is refused without
    // waiting for a writer and a file of the wrong length costs no allocation.
    struct stat info;
    if (stat(path, &info) != 0) {
        fprintf(stderr, "error: %s %s: %s\n", option, path, strerror(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        fprintf(stderr, "error: %s %s: not a regular file\n", option, path);
        return false;
    }
    if (static_cast<uint64_t>(info.st_size) != bytes) {
        fprintf(stderr, "error: %s %s: %" PRIu64 " bytes, expected %" PRIu64 "\n", option, path,
                static_cast<uint64_t>(info.st_size), bytes);
        return false;
    }
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        fprintf(stderr, "error: %s %s: %s\n", option, path, strerror(errno));
        return false;
    }
    // A failed allocation skips the read and has already printed its own message; the null data
    // pointer tells the two failures apart below, so each is reported once.
    bool ok = buffer->allocate(bytes) && fread(buffer->data.get(), 1, bytes, file) == bytes;
    if (!ok && buffer->data != nullptr) {
        fprintf(stderr, "error: %s %s: read failed\n", option, path);
    }
    fclose(file);
    return ok;
}

// Calibration data with a different byte pattern in each of its four regions.
void syntheticEeprom(uint8_t* data) {
    // The regions have no gaps, so each one ends where the next begins: 2612, 3380, 7380 and 8006.
    // The last end equals the loop limit, which keeps the region index within the array.
    const uint64_t kRegionEnds[4] = {quad50::kSensorEepRegion.offset, quad50::kPdEepRegion.offset,
                                     quad50::kGgcEepRegion.offset, kEepromBytes};
    uint64_t region = 0;
    for (uint64_t i = 0; i < kEepromBytes; i++) {
        while (i >= kRegionEnds[region]) region++;
        // The step from byte to byte is 3, 5, 7 or 9 depending on the region. Byte 2612, the first
        // of region 1, is 2612 * 5 + 17 = 13077, which is 21 in eight bits.
        data[i] = static_cast<uint8_t>(i * (2 * region + 3) + 17 * region);
    }
}

// Makes a directory and its missing parents; false with errno set when one can't be made.
bool makeDirectories(const std::string& path) {
    // The search starts at 1 to pass over a leading slash. For /data/vendor/camera the parts are
    // /data, /data/vendor and then the whole path, since substr with npos takes everything.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        struct stat info;
        if (stat(part.c_str(), &info) != 0) {
            // EEXIST is no failure: another process may have made the directory between stat and
            // mkdir.
            if (mkdir(part.c_str(), 0770) != 0 && errno != EEXIST) return false;
        } else if (!S_ISDIR(info.st_mode)) {
            // stat succeeded and left no error code, but the caller prints strerror(errno), so one
            // is set here.
            errno = ENOTDIR;
            return false;
        }
        if (slash == std::string::npos) return true;
    }
}

// The library reads vendor.remosaic.debug.dump as atoi of its text, "16" when unset.
int dumpProperty(char* text) {
    // The text buffer must hold PROP_VALUE_MAX bytes. The call returns the length of the value, so
    // a property set to empty text counts as unset.
    if (__system_property_get("vendor.remosaic.debug.dump", text) == 0) strcpy(text, "16");
    return atoi(text);
}

// Seconds on the monotonic clock, which does not jump when the wall clock is set. Only differences
// between two readings mean anything.
double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One exported function over all frames: its results and how long it took.
struct CallStats {
    const char* name;
    // False for a function that returns nothing; print() then shows "-" in the result column.
    bool hasResult;
    unsigned calls = 0;
    unsigned failures = 0;
    int lastFailure = 0;
    double totalSeconds = 0;
    double maxSeconds = 0;

    // Runs the callable once and counts a nonzero answer as a failure. Failures are recorded and
    // not acted upon, so the caller's sequence goes on; lastFailure keeps the latest code.
    template <typename Call>
    void run(Call call) {
        double start = now();
        int result = call();
        double seconds = now() - start;
        calls++;
        totalSeconds += seconds;
        if (seconds > maxSeconds) maxSeconds = seconds;
        if (result != 0) {
            failures++;
            lastFailure = result;
        }
    }

    void print() const {
        char result[32] = "-";
        if (hasResult && failures == 0) snprintf(result, sizeof(result), "0");
        if (hasResult && failures != 0) {
            // Reads like "-22 (3 of 10)": the latest code, then failed calls out of all calls.
            // With at most 10000 frames the longest text still fits the 32 bytes.
            snprintf(result, sizeof(result), "%d (%u of %u)", lastFailure, failures, calls);
        }
        if (calls > 1) {  // per-frame calls: the mean and the longest
            printf("  %-28s %12s  %9.4f  %9.4f\n", name, result, totalSeconds / calls, maxSeconds);
        } else {
            printf("  %-28s %12s  %9.4f\n", name, result, totalSeconds);
        }
    }
};

// Where the first difference of a frame lies, for the summary.
std::string describeMismatch(const Buffer& out, const Buffer& expected, uint32_t width) {
    // Both buffers must have the same size. drive() calls this after memcmp has found a
    // difference, so first then holds a real position.
    uint64_t differing = 0, first = 0;
    for (uint64_t i = 0; i < out.size; i++) {
        // The count goes up only when the bytes differ, because && skips its right side otherwise;
        // the old count is 0 just once, which fixes the first position.
        if (out.data[i] != expected.data[i] && differing++ == 0) first = i;
    }
    size_t rowBytes = raw10::rowBytes(width);
    // Packed RAW10 stores four pixels in five bytes, so a byte is traced to its group and not to
    // one pixel: byte 12 of a row lies in group 2, pixels 8..11.
    uint64_t x = first % rowBytes / raw10::kGroupBytes * raw10::kGroupPixels;
    char text[160];
    snprintf(text, sizeof(text),
             "%" PRIu64 " of %" PRIu64 " bytes differ, the first in row %" PRIu64
             ", pixels %" PRIu64 "..%" PRIu64,
             differing, out.size, first / rowBytes, x, x + 3);
    return text;
}

// Takes over the open file and closes it whether or not the write succeeds.
bool writeOutput(std::unique_ptr<FILE, int (*)(FILE*)> file, const std::string& path,
                 const Buffer& frame) {
    bool ok = fwrite(frame.data.get(), 1, frame.size, file.get()) == frame.size;
    // fclose writes out what is still buffered, so its result decides too. It stands before "&&
    // ok" so that it runs after a failed fwrite as well, and release() prevents a second close.
    ok = fclose(file.release()) == 0 && ok;
    if (ok) {
        printf("  output    %s (%" PRIu64 " bytes)\n", path.c_str(), frame.size);
    } else {
        printf("  output    %s: write failed: %s\n", path.c_str(), strerror(errno));
    }
    return ok;
}

// The buffers handed to the library and the frame its output must equal.
struct Frames {
    // expected stays without data under --no-verify, so it may be read only when verify is set.
    Buffer src, dst, expected, eeprom;
};

// Reads the files named by the options; 0, or the exit status to end with.
int readFiles(const Options& options, Frames* frames) {
    // The frame length follows from the chosen size, so an --input file that doesn't fit --width
    // and --height is refused with the status for bad options.
    uint64_t frameBytes = raw10::frameBytes(options.width, options.height);
    if (options.input != nullptr &&
        !readExactly("--input", options.input, frameBytes, &frames->src)) {
        return kExitUsage;
    }
    if (options.eeprom != nullptr &&
        !readExactly("--eeprom", options.eeprom, kEepromBytes, &frames->eeprom)) {
        return kExitUsage;
    }
    return 0;
}

// Renders what no file gave, and the expected output.
bool renderFrames(const Options& options, Frames* frames) {
    // Returns false only when memory runs out, which Buffer has already reported.
    uint32_t width = options.width, height = options.height;
    uint64_t frameBytes = raw10::frameBytes(width, height);
    if (options.input == nullptr) {
        if (!frames->src.allocate(frameBytes)) return false;
        camera_host::renderQuad(frames->src.data.get(), width, height, options.bayerOrder,
                                options.pedestal);
    }
    if (options.eeprom == nullptr) {
        if (!frames->eeprom.allocate(kEepromBytes)) return false;
        syntheticEeprom(frames->eeprom.data.get());
    }
    if (!frames->dst.allocate(frameBytes)) return false;
    if (!options.verify) return true;
    if (!frames->expected.allocate(frameBytes)) return false;
    // A given frame has no known scene behind it, so its expected output is derived by swapping
    // pixels. For the synthetic scene the Bayer frame is rendered directly, which makes it
    // independent of the swap.
    if (options.input != nullptr) {
        camera_host::swapQuadToBayer(frames->src.data.get(), frames->expected.data.get(), width,
                                     height);
    } else {
        camera_host::renderBayer(frames->expected.data.get(), width, height, options.bayerOrder,
                                 options.pedestal);
    }
    return true;
}

// Makes the dump directory when the dump property asks for dumps; false when it can't be made.
bool prepareDumps(std::string* description) {
    char text[PROP_VALUE_MAX];
    int dump = dumpProperty(text);
    std::string setting = std::string("vendor.remosaic.debug.dump=") + text;
    // A value outside the range is described and the run goes on. Within it, 0 and 16 both leave
    // the low four bits clear and mean no dumps, so the "16" of an unset property needs no
    // directory.
    if (dump < 0 || dump > 16) {
        *description = setting + " is outside 0..16: the library fails every request that dumps";
    } else if ((dump & 15) == 0) {
        *description = "off (" + setting + ")";
    } else if (!makeDirectories(kDumpDir)) {
        fprintf(stderr, "error: %s writes dumps to %s, which cannot be created: %s\n",
                setting.c_str(), kDumpDir, strerror(errno));
        return false;
    } else {
        *description = std::string(kDumpDir) + " (" + setting + ")";
    }
    return true;
}

void printSetup(const Options& options, const std::string& dumps) {
    printf("camera_host: host stand-in of the vendor camera process\n");
    printf("  frame     %ux%u quad-pixel RAW10, %" PRIu64
           " bytes, Bayer order %u (%s), pedestal %u\n",
           options.width, options.height, raw10::frameBytes(options.width, options.height),
           options.bayerOrder, camera_host::bayerOrderName(options.bayerOrder), options.pedestal);
    if (options.input != nullptr) {
        printf("  input     %s\n", options.input);
    } else {
        printf("  input     synthetic scene: colour patches and a grey ramp\n");
    }
    printf("  eeprom    %s, %" PRIu64 " bytes\n",
           options.eeprom != nullptr ? options.eeprom : "synthetic", kEepromBytes);
    printf("  frames    %u\n", options.frames);
    printf("  dumps     %s\n", dumps.c_str());
    // Pushes the setup out before the library starts logging to stderr; otherwise it could appear
    // after those lines when stdout is a file or pipe.
    fflush(stdout);
}

// What the calls answered and how the output frames compared.
struct Results {
    CallStats init{"remosaic_init", true};
    CallStats gainmap{"remosaic_gainmap_gen", true};
    CallStats paramSet{"remosaic_process_param_set", true};
    CallStats gainSet{"remosaic_process_gain_set", true};
    CallStats process{"remosaic_process", true};
    CallStats deinit{"remosaic_deinit", false};
    // Counts frames, not bytes. It stays 0 when checking is off, so a run with --no-verify can
    // still pass.
    unsigned mismatched = 0;
    unsigned firstMismatch = 0;
    std::string mismatch;  // where the first differing frame differs

    // deinit is left out because it gives no result that could fail.
    bool callsOk() const {
        return init.failures + gainmap.failures + paramSet.failures + gainSet.failures +
                   process.failures ==
               0;
    }
};

// The vendor camera process's sequence: every call is made, whatever an earlier one answered.
void drive(const Options& options, Frames& frames, Results* results) {
    results->init.run([&] {
        return remosaic_init(static_cast<int>(options.width), static_cast<int>(options.height),
                             options.bayerOrder, options.pedestal);
    });
    results->gainmap.run(
        [&] { return remosaic_gainmap_gen(frames.eeprom.data.get(), frames.eeprom.size); });
    Buffer& src = frames.src;
    Buffer& dst = frames.dst;
    for (unsigned frame = 1; frame <= options.frames; frame++) {
        memset(dst.data.get(), 0, dst.size);  // no frame passes on what an earlier one wrote
        // Both sets of gains are handed over again before each frame, in this order, ahead of the
        // call that processes it.
        results->paramSet.run([] { return remosaic_process_param_set(kWbGains); });
        results->gainSet.run([] { return remosaic_process_gain_set(kAeGains); });
        results->process.run(
            [&] { return remosaic_process(src.data.get(), src.size, dst.data.get(), dst.size); });
        // verify is tested first because expected has no data without it. The counter is raised
        // for each differing frame, but the details are taken from the first alone.
        if (options.verify && memcmp(dst.data.get(), frames.expected.data.get(), dst.size) != 0 &&
            results->mismatched++ == 0) {
            results->firstMismatch = frame;
            results->mismatch = describeMismatch(dst, frames.expected, options.width);
        }
    }
    // remosaic_deinit returns nothing, so the lambda supplies a 0 to let run() time it like the
    // others.
    results->deinit.run([] {
        remosaic_deinit();
        return 0;
    });
}

void printResults(const Options& options, const Results& results) {
    // The "max" heading appears under the same condition that makes print() add a fourth column
    // for the per-frame calls; calls made once leave it blank.
    if (options.frames > 1) {
        printf("  %-28s %12s  %9s  %9s\n", "call", "result", "seconds", "max");
    } else {
        printf("  %-28s %12s  %9s\n", "call", "result", "seconds");
    }
    for (const CallStats* stats : {&results.init, &results.gainmap, &results.paramSet,
                                   &results.gainSet, &results.process, &results.deinit}) {
        stats->print();
    }
}

void printCheck(const Options& options, const Results& results) {
    // Has to come first: without checking, the mismatch count is 0 too and would read as a match.
    if (!options.verify) {
        printf("  check     skipped (--no-verify)\n");
    } else if (results.mismatched == 0) {
        printf("  check     output matches the Bayer mosaic of the %s\n",
               options.input != nullptr ? "pixel-swapped input" : "scene");
    } else if (options.frames > 1) {
        printf("  check     MISMATCH in %u of %u frames; frame %u: %s\n", results.mismatched,
               options.frames, results.firstMismatch, results.mismatch.c_str());
    } else {
        printf("  check     MISMATCH: %s\n", results.mismatch.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        fprintf(stderr, "Try 'camera_host --help'.\n");
        return kExitUsage;
    }
    if (options.help) {
        fputs(kUsage, stdout);
        return 0;
    }

    // Everything that can be refused is, before a frame is rendered or a call made.
    Frames frames;
    int status = readFiles(options, &frames);
    if (status != 0) return status;
    std::string dumps;
    if (!prepareDumps(&dumps)) return kExitFailed;
    // Opening here finds a bad path before the costly rendering, and empties an existing file. The
    // input has been read in full by now, so --input and --output may name the same file.
    FILE* output = fopen(options.output.c_str(), "wb");
    if (output == nullptr) {
        fprintf(stderr, "error: --output %s: %s\n", options.output.c_str(), strerror(errno));
        return kExitUsage;
    }
    // Closes the file if rendering fails; after the run, ownership moves to writeOutput().
    std::unique_ptr<FILE, int (*)(FILE*)> closer(output, fclose);
    if (!renderFrames(options, &frames)) return kExitFailed;

    // Debug lines reach stderr only when liblog lets them through; the level property decides.
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    char level[PROP_VALUE_MAX];
    // A level chosen by the user is kept. The default is set before drive() makes the first
    // library call.
    if (__system_property_get("vendor.remosaic.debug.loglevel", level) == 0) {
        __system_property_set("vendor.remosaic.debug.loglevel", "1");
    }

    printSetup(options, dumps);
    Results results;
    drive(options, frames, &results);
    printResults(options, results);
    // The last frame is written even when a call failed or the check found differences, so it can
    // be looked at afterwards.
    bool written = writeOutput(std::move(closer), options.output, frames.dst);
    printCheck(options, results);

    bool passed = results.callsOk() && results.mismatched == 0 && written;
    printf("%s\n", passed ? "PASS" : "FAIL");
    return passed ? 0 : kExitFailed;
}
