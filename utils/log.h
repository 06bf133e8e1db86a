// Per-module, per-level logging to the Android log under the level property.
#pragma once

#include <cstdint>

namespace remosaic {

// A fixed underlying type keeps any int a valid value, so a stray module or level reaches the
// range checks instead of being undefined.
enum remosaic_log_t : int {
    REMOSAIC_MODULE_CLIENT = 0,
    REMOSAIC_MODULE_PROXY = 1,
    REMOSAIC_MODULE_BINDER = 2,
    REMOSAIC_MODULE_SERVER = 3,
    REMOSAIC_MODULE_DAEMON = 4,
    REMOSAIC_MODULE_LIB = 5,
    REMOSAIC_MODULE_UTILS = 6,
};

enum remosaic_log_level_t : int {
    REMOSAIC_LOG_ERROR = 1,
    REMOSAIC_LOG_WARN = 2,
    REMOSAIC_LOG_INFO = 3,
    REMOSAIC_LOG_DEBUG = 4,
};

extern const char* const remosaic_module_name[7];

void remosaic_set_log_level();
uint32_t remosaic_get_log_level(remosaic_log_t module, remosaic_log_level_t level);
void remosaic_debug_log(remosaic_log_t module, remosaic_log_level_t level, const char* function,
                        int line, const char* format, ...) __attribute__((format(printf, 5, 6)));

}  // namespace remosaic

// The one calling pattern for every log line: the level test first, so the arguments are
// evaluated only for a line that is written. A step that serves a handler passes the handler's
// name, so that the line reads the same wherever the step's code lives.
#define REMOSAIC_LOG_AS(module, level, function, ...)                                       \
    do {                                                                                    \
        if (::remosaic::remosaic_get_log_level(module, level) != 0) {                       \
            ::remosaic::remosaic_debug_log(module, level, function, __LINE__, __VA_ARGS__); \
        }                                                                                   \
    } while (0)

#define REMOSAIC_LOG(module, level, ...) REMOSAIC_LOG_AS(module, level, __func__, __VA_ARGS__)

#define REMOSAIC_LOGE(module, ...) REMOSAIC_LOG(module, ::remosaic::REMOSAIC_LOG_ERROR, __VA_ARGS__)
#define REMOSAIC_LOGW(module, ...) REMOSAIC_LOG(module, ::remosaic::REMOSAIC_LOG_WARN, __VA_ARGS__)
#define REMOSAIC_LOGI(module, ...) REMOSAIC_LOG(module, ::remosaic::REMOSAIC_LOG_INFO, __VA_ARGS__)
#define REMOSAIC_LOGD(module, ...) REMOSAIC_LOG(module, ::remosaic::REMOSAIC_LOG_DEBUG, __VA_ARGS__)
