// The process-wide parameter and status store of the server, and its status report.
#include "wrapper/arguments_storage.h"

#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>

#include "utils/log.h"
#include "utils/property.h"

namespace remosaic {

char gStatusText[4096];

void ArgumentsStorage::init() {
    cleanup();
}

void ArgumentsStorage::cleanup() {
    memset(static_cast<void*>(this), 0, sizeof(*this));
}

void ArgumentsStorage::setLibname(const char* name) {
    snprintf(libname, sizeof(libname), "%s", name);
}

bool ArgumentsStorage::updateProperty() {
    int bypass = readIntProperty("vendor.remosaic.debug.bypass", "0");
    if (bypass < 0 || bypass >= 512) return false;
    user_mode |= bypass;
    return true;
}

void ArgumentsStorage::print(const char* caller) const {
    if (readIntProperty("vendor.remosaic.debug.info", "0") == 0) return;

    toString(gStatusText, sizeof(gStatusText), false);
    REMOSAIC_LOGD(REMOSAIC_MODULE_SERVER, "<caller : %s>\n", caller);
    REMOSAIC_LOGD(REMOSAIC_MODULE_SERVER, "%s", gStatusText);
}

namespace {

void appendBuffer(std::ostringstream& out, const char* label, const BufferInfo& buffer) {
    out << label << " fd : " << buffer.fd << ", addr : 0x" << std::hex << buffer.addr << std::dec
        << ", numBytes : " << buffer.numBytes << '\n';
}

void appendPort(std::ostringstream& out, const char* name, const Array<int, 256>& port) {
    for (unsigned long i = 0; i < port.size(); i++) {
        if (port[i] != 0) out << name << '<' << i << "> : " << port[i] << '\n';
    }
}

}  // namespace

void ArgumentsStorage::toString(char* buffer, unsigned long size, bool verbose) const {
    static const char* const kStatusNames[STATUS_COUNT] = {
        "INIT_DONE",    "GAINMAP_GEN_DONE", "PROCESS_PARAM_SET_DONE", "PROCESS_GAIN_SET_DONE",
        "PROCESS_DONE", "DEINIT_DONE",
    };

    std::ostringstream out;
    out.imbue(std::locale::classic());  // no digit grouping, whatever the process's locale
    out << "Remosaic Status Information\n";
    out << "***********Remosaic Info Start***********\n";
    out << "full resolution : " << full_width << " x " << full_height << '\n';
    out << "curr resolution : " << curr_width << " x " << curr_height << '\n';
    out << "pedestal : " << pedestal << '\n';
    out << "bayer order : " << bayer_order << '\n';
    out << "WB gain GRBG : " << wb_gain[0] << ", " << wb_gain[1] << ", " << wb_gain[2] << ", "
        << wb_gain[3] << '\n';
    out << "AE Gain : " << ae_gain[0] << ", " << ae_gain[1] << ", " << ae_gain[2] << '\n';
    out << "algorithm type : " << algorithm_type << '\n';
    out << "camera number : " << camera_number << '\n';
    out << "user mode : " << user_mode << '\n';
    out << "gainmap addr : 0x" << std::hex << xtalk_gainmap.addr << std::dec
        << ", numBytes : " << xtalk_gainmap.numBytes << '\n';
    appendBuffer(out, "src", src);
    appendBuffer(out, "dst", dst);
    for (int i = 0; i < STATUS_COUNT; i++) {
        out << "status<" << kStatusNames[i] << "> : " << (status[i] ? 1 : 0) << '\n';
    }
    if (verbose) {
        appendPort(out, "port0", port0);
        appendPort(out, "port1", port1);
        appendPort(out, "port2", port2);
        appendPort(out, "port3", port3);
    }
    out << "***********Remosaic Info End***********\n";

    if (size == 0) return;
    snprintf(buffer, size, "%s", out.str().c_str());
}

}  // namespace remosaic
