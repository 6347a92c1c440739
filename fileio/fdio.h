/* The write of every byte to a descriptor, for the tool, the store library
 * and the stand-ins; hidden in each, exported by none. */
#ifndef TARN_FDIO_H
#define TARN_FDIO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(hidden)

/* Writes all len bytes to fd, resuming after interrupted writes: 0, or -1 on
 * an error. Uses nothing but write(2), so a signal handler may call it. */
int fd_writeAll(int fd, const void *buf, size_t len);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
