/* The no-echo password reader. */
#ifndef TARN_TARNCFG_PASSREAD_H
#define TARN_TARNCFG_PASSREAD_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads a password without echo from the controlling terminal (standard
 * input when there is none), showing prompt. Returns 0 with buf filled
 * (newline removed), -1 on end of input or an error. The terminal is
 * restored on every path, also before any signal that ends or stops the
 * tool takes its course; after a stop the prompt is shown again and the
 * read goes on. */
int cfg_readpassword(const char *prompt, char *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
