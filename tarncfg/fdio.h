/* The two helpers below everything else, which call nothing of the tool:
 * the write of every byte and the wipe of a secret. */
#ifndef TARN_TARNCFG_FDIO_H
#define TARN_TARNCFG_FDIO_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes all len bytes to fd, resuming after interrupted writes: 0, or -1 on
 * an error. Uses nothing but write(2), so the signal handler may call it. */
int cfg_writeAll(int fd, const char *buf, size_t len);
/* Overwrites a secret buffer so the compiler cannot drop the writes. */
void cfg_wipe(void *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
