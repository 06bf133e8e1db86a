// Debug dumps of EEPROM regions, gain maps, frames and the status report, under a property.
#pragma once

#include <cstdint>

namespace remosaic {

enum DumpIndex {
    DUMP_EEP = 1,
    DUMP_SENSOR_EEP = 2,
    DUMP_PD_EEP = 3,
    DUMP_XTALK_GAINMAP = 4,
    DUMP_SXTALK_GAINMAP = 5,
    DUMP_PDXTALK_GAINMAP = 6,
    DUMP_GGC_EEP = 7,
    DUMP_GGC_GAINMAP = 8,
    DUMP_INPUT = 9,
    DUMP_OUTPUT = 10,
    DUMP_PARAMETER = 11,
    DUMP_PARAMETER_EXCEPTION = 12,
};

class Dump {
  public:
    // The returned name lives in a static buffer until the next call.
    static const char* getFileName(int index, uint64_t width, uint64_t height);
    // False when the dump property is out of range or the directory can't be had.
    static bool dump(int index);

    static const char* mDirPath;
    static const char* const mFileName[13];
};

}  // namespace remosaic
