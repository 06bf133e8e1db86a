// The process-wide parameter and status store of the server, and its status report.
#include "wrapper/arguments_storage.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "utils/log.h"
#include "utils/property.h"

namespace remosaic {

// One shared buffer, overwritten by each report that `print` renders.
char gStatusText[4096];

void ArgumentsStorage::init() {
    cleanup();
}

void ArgumentsStorage::cleanup() {
    // Only forgets the values: pointers become null and descriptors 0, but nothing is freed,
    // unmapped or closed. Mode bits merged in by `updateProperty` are lost too.
    memset(static_cast<void*>(this), 0, sizeof(*this));
}

void ArgumentsStorage::setLibname(const char* name) {
    // Keeps at most 63 characters and a NUL. The "%s" format prevents a percent sign in the name
    // from being interpreted.
    snprintf(libname, sizeof(libname), "%s", name);
}

bool ArgumentsStorage::updateProperty() {
    int bypass = readIntProperty("vendor.remosaic.debug.bypass", "0");
    // Accepts 0 to 511, the nine bits covered by `USER_MODE_BYMODE`.
    if (bypass < 0 || bypass >= 512) return false;
    // Bits are added and never removed: a mode of 0x40 with a bypass of 2 becomes 0x42, and
    // setting the property back to 0 later does not undo it.
    user_mode |= bypass;
    return true;
}

void ArgumentsStorage::print(const char* caller) const {
    // Read on each call, so reports can be switched on while the process runs.
    if (readIntProperty("vendor.remosaic.debug.info", "0") == 0) return;

    toString(gStatusText, sizeof(gStatusText), false);
    REMOSAIC_LOGD(REMOSAIC_MODULE_SERVER, "<caller : %s>\n", caller);
    REMOSAIC_LOGD(REMOSAIC_MODULE_SERVER, "%s", gStatusText);
}

namespace {

// Appends formatted text to a caller's buffer as one snprintf of the whole text would leave it:
// at most size - 1 characters and a NUL, nothing written for a size of 0. No heap is used, so
// rendering can neither fail nor throw.
class ReportWriter {
  public:
    ReportWriter(char* buffer, unsigned long size) : mBuffer(buffer), mSize(size), mUsed(0) {
        if (mSize != 0) mBuffer[0] = '\0';
    }

    // The implicit `this` counts as argument 1, so the format is argument 2 and its values start
    // at 3.
    void append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // The last byte is kept for the NUL. Adding 1 to `mUsed` instead of subtracting it from
        // `mSize` avoids wrapping around when the size is 0.
        if (mUsed + 1 >= mSize) return;  // full, or no buffer at all
        unsigned long room = mSize - mUsed;
        va_list args;
        va_start(args, format);
        int written = vsnprintf(mBuffer + mUsed, room, format, args);
        va_end(args);
        // On a formatting error `mUsed` stays put, so the next piece starts at the same place.
        if (written < 0) return;
        unsigned long length = static_cast<unsigned long>(written);
        // `vsnprintf` returns the full length wanted, not what fitted. With size 10 and 6 used,
        // room is 4: a piece of 5 leaves 3 characters, `mUsed` becomes 9 and later appends return
        // at once.
        mUsed += length < room ? length : room - 1;  // a cut piece fills the buffer
    }

    void appendBuffer(const char* label, const BufferInfo& buffer) {
        append("%s fd : %d, addr : 0x%" PRIx64 ", numBytes : %" PRIu64 "\n", label, buffer.fd,
               buffer.addr, buffer.numBytes);
    }

    void appendPort(const char* name, const Array<int, 256>& port) {
        for (unsigned long i = 0; i < port.size(); i++) {
            // Zero entries are skipped, so the index is printed to show which entries the values
            // belong to.
            if (port[i] != 0) append("%s<%lu> : %d\n", name, i, port[i]);
        }
    }

  private:
    char* mBuffer;
    unsigned long mSize;
    unsigned long mUsed;
};

}  // namespace

void ArgumentsStorage::toString(char* buffer, unsigned long size, bool verbose) const {
    // The order must follow `StatusIndex`. A status added to the enum without a name here would
    // leave a null pointer to be printed with %s.
    static const char* const kStatusNames[STATUS_COUNT] = {
        "INIT_DONE",    "GAINMAP_GEN_DONE", "PROCESS_PARAM_SET_DONE", "PROCESS_GAIN_SET_DONE",
        "PROCESS_DONE", "DEINIT_DONE",
    };

    ReportWriter out(buffer, size);
    out.append("Remosaic Status Information\n");
    out.append("***********Remosaic Info Start***********\n");
    out.append("full resolution : %" PRIu64 " x %" PRIu64 "\n", full_width, full_height);
    out.append("curr resolution : %" PRIu64 " x %" PRIu64 "\n", curr_width, curr_height);
    out.append("pedestal : %d\n", pedestal);
    out.append("bayer order : %d\n", bayer_order);
    out.append("WB gain GRBG : %d, %d, %d, %d\n", wb_gain[0], wb_gain[1], wb_gain[2], wb_gain[3]);
    out.append("AE Gain : %d, %d, %d\n", ae_gain[0], ae_gain[1], ae_gain[2]);
    out.append("algorithm type : %d\n", algorithm_type);
    out.append("camera number : %d\n", camera_number);
    out.append("user mode : %d\n", user_mode);
    out.append("gainmap addr : 0x%" PRIx64 ", numBytes : %" PRIu64 "\n", xtalk_gainmap.addr,
               xtalk_gainmap.numBytes);
    out.appendBuffer("src", src);
    out.appendBuffer("dst", dst);
    for (int i = 0; i < STATUS_COUNT; i++) {
        out.append("status<%s> : %d\n", kStatusNames[i], status[i] ? 1 : 0);
    }
    // The ports hold 1024 entries together and can add as many lines; `print` passes false to
    // leave them out.
    if (verbose) {
        out.appendPort("port0", port0);
        out.appendPort("port1", port1);
        out.appendPort("port2", port2);
        out.appendPort("port3", port3);
    }
    // Written last, so a report without this line was cut by the buffer size.
    out.append("***********Remosaic Info End***********\n");
}

}  // namespace remosaic
