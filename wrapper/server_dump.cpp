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

namespace {

enum NameSize { NO_SIZE, IMAGE_SIZE, CURR_SIZE };

// What a row writes: a buffer record of the store, or (null) the status report.
#define BUFFER(member) &ArgumentsStorage::member
#define REPORT nullptr

struct DumpKind {
    int bit;
    const BufferInfo ArgumentsStorage::*buffer;
    NameSize size;
};

#define REMOSAIC_DUMP_KIND(name, index, bit, content, size, format) {bit, content, size},
const DumpKind kDumpKinds[DUMP_INDEX_END] = {{DUMP_BIT_NONE, nullptr, NO_SIZE},
                                             REMOSAIC_DUMPS(REMOSAIC_DUMP_KIND)};
#undef REMOSAIC_DUMP_KIND
#undef BUFFER
#undef REPORT

// The tables are indexed by the dump index, so the rows must come in its order.
#define REMOSAIC_DUMP_INDEX(name, index, bit, content, size, format) index,
constexpr int kRowIndexes[] = {REMOSAIC_DUMPS(REMOSAIC_DUMP_INDEX)};
#undef REMOSAIC_DUMP_INDEX

constexpr bool rowsInIndexOrder() {
    for (size_t i = 0; i < sizeof(kRowIndexes) / sizeof(kRowIndexes[0]); i++) {
        if (kRowIndexes[i] != static_cast<int>(i) + 1) return false;
    }
    return sizeof(kRowIndexes) / sizeof(kRowIndexes[0]) + 1 == DUMP_INDEX_END;
}
static_assert(rowsInIndexOrder(), "dump rows out of index order");

constexpr int kReportSize = 8192;

bool validIndex(int index) {
    return index >= 1 && index < DUMP_INDEX_END;
}

}  // namespace

#define REMOSAIC_DUMP_NAME(name, index, bit, content, size, format) format,
const char* const Dump::mFileName[DUMP_INDEX_END] = {nullptr, REMOSAIC_DUMPS(REMOSAIC_DUMP_NAME)};
#undef REMOSAIC_DUMP_NAME

const char* Dump::getFileName(int index, uint64_t width, uint64_t height) {
    static char name[256];

    name[0] = '\0';
    if (!validIndex(index)) return name;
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

    // An index outside the table needs no bit: it goes as far as the directory and writes nothing.
    const bool known = validIndex(index);
    const DumpKind& kind = kDumpKinds[known ? index : 0];
    if (kind.bit != DUMP_BIT_NONE && (enabled & kind.bit) == 0) return true;

    if (!exist(mDirPath) && !makeDirectory(mDirPath)) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_SERVER, "failed to make directory");
        return false;
    }
    if (!known) return true;

    ArgumentsStorage* store = Singleton<ArgumentsStorage>::get();
    if (store == nullptr) return true;

    // The name is made from the image size first, then again from the output size where the
    // row asks for it, as the name buffer holds only the last one.
    const char* name = getFileName(index, store->image_width, store->image_height);
    if (kind.size == CURR_SIZE) name = getFileName(index, store->curr_width, store->curr_height);

    if (kind.buffer != nullptr) {
        const BufferInfo& buffer = store->*kind.buffer;
        dumpBinary(name, reinterpret_cast<const void*>(buffer.addr), buffer.numBytes);
    } else {
        char report[kReportSize];
        store->toString(report, sizeof(report), true);
        dumpText(name, report);
    }
    return true;
}

}  // namespace remosaic
