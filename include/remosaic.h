/* The library's interface for camera processes: init, gain maps, per-frame gains, process, de-init.
 */
#ifndef REMOSAIC_H
#define REMOSAIC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Width and height of the frames, Bayer order 0..3, black level. 0, or -1 for a bad argument. */
int remosaic_init(int width, int height, unsigned int bayer_order, int pedestal);

/* The camera module's EEPROM calibration data (8006 bytes for camera 0). 0 or -1. */
int remosaic_gainmap_gen(const uint8_t* eep_buf, uint64_t eep_size);

/* Four white-balance gains in the order R, Gr, Gb, B. -1 for a null pointer or a negative gain. */
int remosaic_process_param_set(const int16_t* wb_gain);

/* Total, analog and digital exposure gain. -1 for a null pointer. */
int remosaic_process_gain_set(const int16_t* ae_gain);

/* Remosaics one quad-pixel frame into a Bayer frame. 0 or -1. */
int remosaic_process(uint8_t* src, uint64_t src_size, uint8_t* dst, uint64_t dst_size);

void remosaic_deinit(void);

/* Has no effect. */
void remosaic_debug(int value);

#ifdef __cplusplus
}
#endif

#endif /* REMOSAIC_H */
