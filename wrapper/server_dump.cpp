// Debug dumps of EEPROM regions, gain maps, frames and the status report, under a property.
#include "wrapper/server_dump.h"

#include <cstdio>
#include <ctime>

#include "utils/dump.h"
#include "utils/log.h"
#include "utils/property.h"
#include "wrapper/arguments_storage.h"
#include "wrapper/singleton.h"

namespace remosaic {

const char* Dump::mDirPath = "/data/vendor/camera";

const char* const Dump::mFileName[13] = {
    nullptr,
    "%s/%02dh_%02dm_%02ds_remosaic_dump_eep.dat",
    "%s/%02dh_%02dm_%02ds_remosaic_dump_sensor_eep.dat",
    "%s/%02dh_%02dm_%02ds_remosaic_dump_pd_eep.dat",
    "%s/%02dh_%02dm_%02ds_remosaic_dump_xtalk_gainmap_%dx%d.raw",
    "%s/%02dh_%02dm_%02ds_remosaic_dump_sxtalk_gainmap.raw",
    "%s/%02dh_%02dm_%02ds_remosaic_dump_pdxtalk_gainmap.raw",
    "%s/%02dh_%02dm_%02ds_remosaic_dump_ggc_eep.dat",
    "%s/%02dh_%02dm_%02ds_remosaic_dump_ggc_gainmap.raw",
    "%s/%02dh_%02dm_%02ds_remosaic_input_%dx%d.raw",
    "%s/%02dh_%02dm_%02ds_remosaic_output_%dx%d.raw",
    "%s/%02dh_%02dm_%02ds_parameter_%dx%d.txt",
    "%s/%02dh_%02dm_%02ds_parameter_exception_%dx%d.txt",
};

namespace {

constexpr int kDumpIndexMax = 12;
constexpr int kReportSize = 8192;

// The dump property bit that enables an index; 0 for the exception report, which needs none.
int enablingBit(int index) {
    switch (index) {
        case DUMP_INPUT:
        case DUMP_OUTPUT:
            return 1 << 0;
        case DUMP_PARAMETER:
            return 1 << 1;
        case DUMP_EEP:
        case DUMP_SENSOR_EEP:
        case DUMP_PD_EEP:
        case DUMP_GGC_EEP:
            return 1 << 2;
        case DUMP_XTALK_GAINMAP:
        case DUMP_SXTALK_GAINMAP:
        case DUMP_PDXTALK_GAINMAP:
        case DUMP_GGC_GAINMAP:
            return 1 << 3;
        default:
            return 0;
    }
}

const BufferInfo* binarySource(const ArgumentsStorage& store, int index) {
    switch (index) {
        case DUMP_EEP:
            return &store.eep;
        case DUMP_SENSOR_EEP:
            return &store.sensor_eep;
        case DUMP_PD_EEP:
            return &store.pd_eep;
        case DUMP_XTALK_GAINMAP:
            return &store.xtalk_gainmap;
        case DUMP_SXTALK_GAINMAP:
            return &store.sxtalk_gainmap;
        case DUMP_PDXTALK_GAINMAP:
            return &store.pdxtalk_gainmap;
        case DUMP_GGC_EEP:
            return &store.ggc_eep;
        case DUMP_GGC_GAINMAP:
            return &store.ggc_gainmap;
        case DUMP_INPUT:
            return &store.src;
        case DUMP_OUTPUT:
            return &store.dst;
        default:
            return nullptr;
    }
}

}  // namespace

const char* Dump::getFileName(int index, uint64_t width, uint64_t height) {
    static char name[256];

    name[0] = '\0';
    if (index < 1 || index > kDumpIndexMax) return name;
    time_t now = time(nullptr);
    struct tm local = {};
    if (localtime_r(&now, &local) == nullptr) return name;
    snprintf(name, sizeof(name), mFileName[index], mDirPath, local.tm_hour, local.tm_min,
             local.tm_sec, static_cast<int>(width), static_cast<int>(height));
    return name;
}

bool Dump::dump(int index) {
    int enabled = readIntProperty("vendor.remosaic.debug.dump", "16");
    if (enabled < 0 || enabled > 16) return false;

    int bit = enablingBit(index);
    if (bit != 0 && (enabled & bit) == 0) return true;

    if (!exist(mDirPath) && !makeDirectory(mDirPath)) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "failed to make directory");
        return false;
    }
    if (index < 1 || index > kDumpIndexMax) return true;

    ArgumentsStorage* store = Singleton<ArgumentsStorage>::get();
    if (store == nullptr) return true;

    const char* name = getFileName(index, store->image_width, store->image_height);
    if (index == DUMP_OUTPUT) name = getFileName(index, store->curr_width, store->curr_height);

    const BufferInfo* source = binarySource(*store, index);
    if (source != nullptr) {
        dumpBinary(name, reinterpret_cast<const void*>(source->addr), source->numBytes);
    } else {
        char report[kReportSize];
        store->toString(report, sizeof(report), true);
        dumpText(name, report);
    }
    return true;
}

}  // namespace remosaic
