// Debug dumps of EEPROM regions, gain maps, frames and the status report, under a property.
#pragma once

#include <cstdint>

namespace remosaic {

// Bits of the dump property; a dump of DUMP_BIT_NONE needs none and is always written.
enum DumpBit {
    DUMP_BIT_NONE = 0,
    DUMP_BIT_FRAMES = 1 << 0,
    DUMP_BIT_PARAMETER = 1 << 1,
    DUMP_BIT_EEPROM = 1 << 2,
    DUMP_BIT_GAINMAPS = 1 << 3,
};

// Every dump, one row each, in index order: its enumerator and index, the property bit that
// enables it, what it writes (a buffer record of the store, or the verbose status report), which
// width and height its name carries where it has "%dx%d", and its name format. Adding a dump is
// adding a row.
#define REMOSAIC_DUMPS(DUMP)                                                           \
    DUMP(DUMP_EEP, 1, DUMP_BIT_EEPROM, BUFFER(eep), NO_SIZE,                           \
         "%s/%02dh_%02dm_%02ds_remosaic_dump_eep.dat")                                 \
    DUMP(DUMP_SENSOR_EEP, 2, DUMP_BIT_EEPROM, BUFFER(sensor_eep), NO_SIZE,             \
         "%s/%02dh_%02dm_%02ds_remosaic_dump_sensor_eep.dat")                          \
    DUMP(DUMP_PD_EEP, 3, DUMP_BIT_EEPROM, BUFFER(pd_eep), NO_SIZE,                     \
         "%s/%02dh_%02dm_%02ds_remosaic_dump_pd_eep.dat")                              \
    DUMP(DUMP_XTALK_GAINMAP, 4, DUMP_BIT_GAINMAPS, BUFFER(xtalk_gainmap), IMAGE_SIZE,  \
         "%s/%02dh_%02dm_%02ds_remosaic_dump_xtalk_gainmap_%dx%d.raw")                 \
    DUMP(DUMP_SXTALK_GAINMAP, 5, DUMP_BIT_GAINMAPS, BUFFER(sxtalk_gainmap), NO_SIZE,   \
         "%s/%02dh_%02dm_%02ds_remosaic_dump_sxtalk_gainmap.raw")                      \
    DUMP(DUMP_PDXTALK_GAINMAP, 6, DUMP_BIT_GAINMAPS, BUFFER(pdxtalk_gainmap), NO_SIZE, \
         "%s/%02dh_%02dm_%02ds_remosaic_dump_pdxtalk_gainmap.raw")                     \
    DUMP(DUMP_GGC_EEP, 7, DUMP_BIT_EEPROM, BUFFER(ggc_eep), NO_SIZE,                   \
         "%s/%02dh_%02dm_%02ds_remosaic_dump_ggc_eep.dat")                             \
    DUMP(DUMP_GGC_GAINMAP, 8, DUMP_BIT_GAINMAPS, BUFFER(ggc_gainmap), NO_SIZE,         \
         "%s/%02dh_%02dm_%02ds_remosaic_dump_ggc_gainmap.raw")                         \
    DUMP(DUMP_INPUT, 9, DUMP_BIT_FRAMES, BUFFER(src), IMAGE_SIZE,                      \
         "%s/%02dh_%02dm_%02ds_remosaic_input_%dx%d.raw")                              \
    DUMP(DUMP_OUTPUT, 10, DUMP_BIT_FRAMES, BUFFER(dst), CURR_SIZE,                     \
         "%s/%02dh_%02dm_%02ds_remosaic_output_%dx%d.raw")                             \
    DUMP(DUMP_PARAMETER, 11, DUMP_BIT_PARAMETER, REPORT, IMAGE_SIZE,                   \
         "%s/%02dh_%02dm_%02ds_parameter_%dx%d.txt")                                   \
    DUMP(DUMP_PARAMETER_EXCEPTION, 12, DUMP_BIT_NONE, REPORT, IMAGE_SIZE,              \
         "%s/%02dh_%02dm_%02ds_parameter_exception_%dx%d.txt")

#define REMOSAIC_DUMP_ENUMERATOR(name, index, bit, content, size, format) name = index,
enum DumpIndex { REMOSAIC_DUMPS(REMOSAIC_DUMP_ENUMERATOR) DUMP_INDEX_END };
#undef REMOSAIC_DUMP_ENUMERATOR

class Dump {
  public:
    // The returned name lives in a static buffer until the next call.
    static const char* getFileName(int index, uint64_t width, uint64_t height);
    // False when the dump property is out of range or the directory can't be had.
    static bool dump(int index);

    static const char* mDirPath;
    static const char* const mFileName[DUMP_INDEX_END];
};

}  // namespace remosaic
