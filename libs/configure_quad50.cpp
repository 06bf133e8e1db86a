// Algorithm library configuration for the quad50 sensor: tuning tables, library and crop window.
#include "libs/configure_quad50.h"

#include "libs/quad50.h"
#include "utils/log.h"
#include "wrapper/arguments_storage.h"
#include "wrapper/port_layout.h"
#include "wrapper/singleton.h"

namespace remosaic {

namespace {

// Entries first..last of a tuning table take `value`; unlisted entries stay 0.
struct PortRange {
    // Both ends are inclusive, so a single entry repeats its index: {64, 64, 960} sets entry 64
    // alone, while {138, 139, 4} sets entries 138 and 139.
    int first;
    int last;
    int value;
};

// Rows ascend and do not overlap, so each entry has one value here. A row with value 0, such as
// entry 136, writes that 0 even if the entry held something else, whereas an entry with no row,
// such as 142, is left untouched. The highest index is 187, so port0 needs at least 188 entries.
const PortRange kPort0[] = {
    {64, 64, 960},   {65, 65, 1},     {69, 69, 80},    {135, 135, 16}, {136, 136, 0},
    {137, 137, 7},   {138, 139, 4},   {140, 140, 2},   {141, 141, 1},  {143, 143, 1},
    {144, 144, 2},   {145, 149, 1},   {150, 150, 0},   {151, 151, 7},  {152, 152, 2},
    {153, 153, 547}, {154, 156, 955}, {157, 159, 954}, {160, 160, 1},  {161, 161, 256},
    {162, 162, 410}, {163, 163, -16}, {164, 167, 1},   {168, 169, 16}, {170, 170, 4},
    {171, 172, 16},  {173, 173, 1},   {174, 174, 5},   {175, 175, 13}, {176, 176, 9},
    {177, 177, 0},   {178, 178, 6},   {179, 179, 8},   {180, 180, 14}, {181, 181, 1},
    {182, 182, 11},  {183, 183, 16},  {184, 184, 32},  {185, 185, 64}, {186, 186, 128},
    {187, 187, 256},
};

// Same form as kPort0, ascending and without overlaps. The highest index is 142, so port1 needs at
// least 143 entries.
const PortRange kPort1[] = {
    {5, 8, 1},      {9, 9, 0},      {10, 10, 1020}, {11, 11, 1},     {15, 16, 16},
    {17, 19, 4},    {20, 20, 1},    {21, 22, 0},    {23, 23, 5},     {24, 24, 6},
    {25, 25, 1},    {26, 26, 9},    {27, 27, 14},   {28, 28, 1},     {29, 29, 13},
    {30, 30, 8},    {31, 36, 0},    {37, 37, 1},    {38, 44, 0},     {45, 45, 20},
    {46, 46, 1},    {47, 47, 3},    {48, 48, 1},    {49, 49, 120},   {50, 50, 1},
    {51, 51, 100},  {52, 52, 30},   {53, 53, 50},   {54, 54, 250},   {55, 55, 15},
    {56, 56, 50},   {57, 57, 40},   {58, 58, 3},    {59, 60, 20},    {61, 62, 30},
    {63, 63, 20},   {64, 64, 10},   {65, 66, 35},   {67, 67, 70},    {68, 68, 90},
    {69, 69, 1},    {70, 70, 10},   {71, 72, 35},   {73, 73, 70},    {74, 74, 90},
    {75, 75, 1},    {76, 76, 0},    {77, 77, 1},    {78, 78, 80},    {79, 79, 4},
    {80, 80, 70},   {81, 81, 0},    {82, 82, 512},  {83, 83, 1},     {84, 84, 0},
    {85, 85, 120},  {86, 86, 130},  {87, 89, 0},    {90, 90, 1023},  {91, 91, 0},
    {92, 92, 1023}, {93, 97, 20},   {98, 102, 200}, {103, 103, 0},   {104, 104, 4095},
    {105, 105, 50}, {106, 107, 0},  {108, 108, 64}, {109, 109, 128}, {110, 110, 100},
    {111, 111, 4},  {112, 113, 1},  {114, 114, 20}, {115, 115, 100}, {116, 118, 200},
    {120, 120, 1},  {121, 121, 35}, {122, 123, 50}, {124, 124, 60},  {125, 125, 70},
    {126, 126, 10}, {127, 128, 35}, {129, 129, 70}, {130, 130, 90},  {131, 131, 1},
    {132, 141, 80}, {142, 142, 2},
};

// The highest index is 64, so port2 needs at least 65 entries.
const PortRange kPort2[] = {
    {2, 3, 6},       {10, 10, 8},  {21, 21, 0},    {22, 23, 1721}, {24, 25, 2910}, {26, 26, 18785},
    {27, 27, 37910}, {30, 30, 1},  {31, 31, 4},    {32, 32, 6},    {33, 33, 9},    {34, 34, 13},
    {35, 35, 20},    {36, 36, 30}, {37, 37, 4},    {38, 38, 6},    {39, 39, 9},    {40, 40, 13},
    {41, 41, 20},    {42, 42, 30}, {43, 43, 4},    {44, 44, 6},    {45, 45, 9},    {46, 46, 13},
    {47, 47, 20},    {48, 48, 30}, {49, 56, 4121}, {57, 64, 4096},
};

// N is deduced from the table, so rows can be added without keeping a count. The length of `port`
// is not known here: the caller must pass an array that reaches beyond the highest `last` in the
// table.
template <unsigned long N>
void applyRanges(int* port, const PortRange (&ranges)[N]) {
    for (const PortRange& range : ranges) {
        // Inclusive upper bound: {154, 156, 955} writes three entries. Should two rows ever
        // overlap, the later one wins.
        for (int i = range.first; i <= range.last; i++) port[i] = range.value;
    }
}

}  // namespace

// Fills the shared ArgumentsStorage in two stages: first the tables and library settings, which
// are the same for every frame size, then the crop window, which depends on curr_* and full_*.
// Those four sizes must therefore be stored before this runs. A frame of the full size returns
// between the stages and leaves the crop fields as they were.
static void configure_quad50() {
    REMOSAIC_LOGI(REMOSAIC_MODULE_LIB, "quad50 %s %s configure()", "cpu", "packed");

    // Without a store nothing is configured, and since the function returns void the caller gets
    // no sign of it.
    ArgumentsStorage* store = Singleton<ArgumentsStorage>::get();
    if (store == nullptr) return;

    // The tables go in before the named entries below, so a named entry takes precedence wherever
    // its index also has a table row.
    int* port0 = store->port0.data();
    int* port1 = store->port1.data();
    applyRanges(port0, kPort0);
    applyRanges(port1, kPort1);
    applyRanges(store->port2.data(), kPort2);
    // The entries the server sizes gain maps from. The sensor-map layout entry of port1 stays
    // 0, so those maps are sized from the EEPROM region instead.
    port0[PORT0_PD_WIDTH_1] = 48;
    port0[PORT0_PD_WIDTH_2] = 64;
    port0[PORT0_PD_WIDTH_3] = 2;
    port0[PORT0_PD_HEIGHT_1] = 3;
    port0[PORT0_PD_HEIGHT_2] = 20;
    port0[PORT0_PD_HALF_HEIGHT] = 2;
    port0[PORT0_PD_LAYOUT] = PORT_LAYOUT_FROM_TABLE;
    port1[PORT1_GGC_WIDTH] = 508;
    port1[PORT1_GGC_HEIGHT_1] = 382;
    port1[PORT1_GGC_HEIGHT_2] = 4;

    store->setLibname("libremosaiclib.so");
    store->user_mode = 1;
    store->algorithm_type = 0;
    store->lib_param[0] = 0;
    store->gainmap_scale = quad50::kGainmapScale;

    // Crop window of the current frame inside the full sensor frame.
    if (store->curr_width == store->full_width && store->curr_height == store->full_height) return;

    // A current size beyond the full frame would wrap the centred offsets: treat it as
    // unsupported rather than hand the library a window outside the sensor.
    bool fits = store->curr_width <= store->full_width && store->curr_height <= store->full_height;
    // Both dimensions must be multiples of the alignment; if just one is, the fixed windows are
    // tried instead.
    if (fits && store->curr_width % quad50::kCropAlignment == 0 &&
        store->curr_height % quad50::kCropAlignment == 0) {
        store->crop_en = 1;
        // Half the margin goes on each side: a 4080x3072 frame inside 8160x6144 gets x = (8160 -
        // 4080) / 2 = 2040 and y = (6144 - 3072) / 2 = 1536.
        store->crop_x = static_cast<uint32_t>((store->full_width - store->curr_width) / 2);
        store->crop_y = static_cast<uint32_t>((store->full_height - store->curr_height) / 2);
    } else if (const quad50::CropWindow* window =
                   quad50::fixedCropWindow(store->curr_width, store->curr_height)) {
        // Reached for sizes that cannot be centred but have a listed window, whose offsets are
        // taken as they stand.
        store->crop_en = 1;
        store->crop_x = window->x;
        store->crop_y = window->y;
    } else {
        // Only logged: crop_en, crop_x and crop_y keep their earlier values, and the settings
        // stored above stay in place.
        REMOSAIC_LOGE(REMOSAIC_MODULE_LIB, "unsupported crop resolution!! (w:%d,h:%d)",
                      static_cast<int>(store->curr_width), static_cast<int>(store->curr_height));
    }
    // Also printed after the unsupported case, where it shows the crop values already in the
    // store.
    REMOSAIC_LOGI(REMOSAIC_MODULE_LIB, "sensor crop configure (w:%d, h:%d, en:%d, x:%d, y:%d)",
                  static_cast<int>(store->curr_width), static_cast<int>(store->curr_height),
                  static_cast<int>(store->crop_en), static_cast<int>(store->crop_x),
                  static_cast<int>(store->crop_y));
}

// The entry point for other source files, since configure_quad50 is static to this one.
void configure_lib0() {
    configure_quad50();
}

}  // namespace remosaic
