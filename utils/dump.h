// File helpers for the debug dumps: text and binary files, existence test, one directory level.
#pragma once

#include <cstdint>

namespace remosaic {

bool dumpText(const char* path, const char* text);
bool dumpBinary(const char* path, const void* data, uint64_t size);
bool exist(const char* path);
bool makeDirectory(const char* path);

}  // namespace remosaic
