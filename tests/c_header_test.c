/* The public header compiled as C: the seven functions link under their plain names. */
#include <stddef.h>
#include <stdio.h>

#include "remosaic.h"

int main(void) {
    int failures = 0;

    /* Calls refused by their argument checks: none reaches a server or the algorithm library. */
    if (remosaic_init(0, 0, 0, 0) != -1) failures++;
    if (remosaic_gainmap_gen(NULL, 8006) != -1) failures++;
    if (remosaic_process_param_set(NULL) != -1) failures++;
    if (remosaic_process_gain_set(NULL) != -1) failures++;
    if (remosaic_process(NULL, 0, NULL, 0) != -1) failures++;
    remosaic_debug(0);
    remosaic_deinit();

    if (failures != 0) fprintf(stderr, "%d calls did not answer -1\n", failures);
    return failures == 0 ? 0 : 1;
}
