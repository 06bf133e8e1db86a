// File helpers for the debug dumps.
#include "utils/dump.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "utils/log.h"

namespace remosaic {

bool dumpText(const char* path, const char* text) {
    // Checked before opening, because mode "w" would already have emptied an existing file.
    if (text == nullptr) return false;

    FILE* file = fopen(path, "w");
    if (file == nullptr) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_UTILS, "failed to open() : %s", path);
        return false;
    }
    fprintf(file, "%s\n", text);
    fclose(file);
    REMOSAIC_LOGD(REMOSAIC_MODULE_UTILS, "dump file : %s", path);
    return true;
}

bool dumpBinary(const char* path, const void* data, uint64_t size) {
    // Empty input is refused before the open, so it neither creates a file nor truncates one.
    if (data == nullptr || size == 0) return false;

    FILE* file = fopen(path, "wb");
    if (file == nullptr) {
        REMOSAIC_LOGE(REMOSAIC_MODULE_UTILS, "failed to open() : %s", path);
        return false;
    }
    // An element size of 1 makes the result of `fwrite` a byte count.
    size_t written = fwrite(data, 1, size, file);
    REMOSAIC_LOGD(REMOSAIC_MODULE_UTILS, "wrote %u/%u bytes", static_cast<unsigned int>(written),
                  static_cast<unsigned int>(size));
    fclose(file);
    REMOSAIC_LOGD(REMOSAIC_MODULE_UTILS, "dump file : %s", path);
    return true;
}

// True for anything `stat` can reach, directories included; each `stat` failure, such as a denied
// path component, reads as absent.
bool exist(const char* path) {
    struct stat info;
    if (stat(path, &info) >= 0) return true;
    int error = errno;  // the level check reads a property, which may touch errno
    REMOSAIC_LOGD(REMOSAIC_MODULE_UTILS, "error : %s", strerror(error));
    return false;
}

bool makeDirectory(const char* path) {
    // Creates one level, so the parent must exist. A path that already exists also gives false,
    // with EEXIST in the log.
    if (mkdir(path, 0700) < 0) {
        // Saved before logging for the same reason as in `exist`.
        int error = errno;
        REMOSAIC_LOGD(REMOSAIC_MODULE_UTILS, "error : %s", strerror(error));
        return false;
    }
    return true;
}

}  // namespace remosaic
