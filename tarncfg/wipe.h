/* The wipe of a secret, below everything else: it calls nothing of the
 * tool. */
#ifndef TARN_TARNCFG_WIPE_H
#define TARN_TARNCFG_WIPE_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Overwrites a secret buffer so the compiler cannot drop the writes. */
void cfg_wipe(void *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
