// Module logging: the switch table, its refresh from the level property, and line output.
#include "utils/log.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdio>

#include "utils/property.h"

namespace remosaic {

namespace {

constexpr int kModuleCount = 7;
// The levels 1 to 4 index the table directly, which leaves column 0 unused and zero.
constexpr int kLevelColumns = 5;  // column 0 belongs to no level
constexpr uint32_t kMessageSize = 1024;

}  // namespace

// Indexed by `remosaic_log_t`, so the order must follow that enum.
const char* const remosaic_module_name[kModuleCount] = {
    "RemosaicClient", "RemosaicProxy", "RemosaicBinder", "RemosaicServer",
    "RemosaicDaemon", "RemosaicLib",   "RemosaicUtils",
};

// Matches the initial table, which has errors and warnings on as in switch row 1. If the property
// is 1 at the first refresh, the early return therefore leaves correct switches.
static int remosaic_log_level = 1;

static uint32_t remosaic_log_enable[kModuleCount][kLevelColumns] = {
    {0, 1, 1, 0, 0}, {0, 1, 1, 0, 0}, {0, 1, 1, 0, 0}, {0, 1, 1, 0, 0},
    {0, 1, 1, 0, 0}, {0, 1, 1, 0, 0}, {0, 1, 1, 0, 0},
};

static void remosaic_vsnprintf(char* buffer, uint32_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

static void remosaic_vsnprintf(char* buffer, uint32_t size, const char* format, va_list args) {
    // Keeps the buffer a valid empty string if formatting fails without writing anything.
    buffer[0] = '\0';
    int written = vsnprintf(buffer, size, format, args);
    if (written >= static_cast<int>(size)) {
        buffer[size - 1] = '\0';
    }
}

void remosaic_set_log_level() {
    // Switches per property value 0..3, levels 1 to 4.
    static const uint32_t kSwitches[4][4] = {
        {0, 0, 0, 0},
        {1, 1, 0, 0},
        {1, 1, 1, 0},
        {1, 1, 1, 1},
    };

    // An unset property reads as 3, which turns all four levels on.
    int level = readIntProperty("vendor.remosaic.debug.loglevel", "3");
    if (level == remosaic_log_level) return;
    remosaic_log_level = level;
    // An out-of-range value is remembered but leaves the switches alone: going from 1 to 7 keeps
    // errors and warnings on.
    if (level < 0 || level > 3) return;

    for (int module = 0; module < kModuleCount; module++) {
        for (int column = 1; column < kLevelColumns; column++) {
            // Columns 1 to 4 take entries 0 to 3 of the row. Level 2, for example, gives 1, 1, 1,
            // 0: everything but debug.
            remosaic_log_enable[module][column] = kSwitches[level][column - 1];
        }
    }
}

uint32_t remosaic_get_log_level(remosaic_log_t module, remosaic_log_level_t level) {
    // Refreshing before the lookup lets a changed property take effect from the next log line,
    // without a restart.
    remosaic_set_log_level();
    // Guards both table indexes. Level 0 passes but reads the zero column, so it still counts as
    // off.
    if (module < 0 || module >= kModuleCount || level < 0 || level >= kLevelColumns) return 0;
    return remosaic_log_enable[module][level];
}

void remosaic_debug_log(remosaic_log_t module, remosaic_log_level_t level, const char* function,
                        int line, const char* format, ...) {
    char message[kMessageSize];
    va_list args;
    va_start(args, format);
    remosaic_vsnprintf(message, kMessageSize, format, args);
    va_end(args);

    int priority;
    switch (level) {
        case REMOSAIC_LOG_ERROR:
            priority = ANDROID_LOG_ERROR;
            break;
        case REMOSAIC_LOG_WARN:
            priority = ANDROID_LOG_WARN;
            break;
        case REMOSAIC_LOG_INFO:
            priority = ANDROID_LOG_INFO;
            break;
        case REMOSAIC_LOG_DEBUG:
            priority = ANDROID_LOG_DEBUG;
            break;
        // The logging macros never get here, since the level lookup answers 0 for such values; a
        // direct call can, and its line is dropped.
        default:
            return;
    }
    if (module < 0 || module >= kModuleCount) return;

    // The log capture used by the tests splits lines by this exact layout, so the two must change
    // together.
    __android_log_print(priority, "Remosaic", "(%s) <%s:%d> %s", remosaic_module_name[module],
                        function, line, message);
}

}  // namespace remosaic
