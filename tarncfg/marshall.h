/* The module operations beyond include/tarncfg.h: the questions they ask and
 * the tests of an operation that tarnctl's check applies too. */
#ifndef TARN_TARNCFG_MARSHALL_H
#define TARN_TARNCFG_MARSHALL_H

#include <stdio.h>

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The two questions before the server is removed, as they are asked. */
const char *cfg_veldraRemovalQuestion(void);
const char *cfg_serverRemovalQuestion(void);

/* 1 when the context that the module's operation in the mode hands its
 * plug-in ends in the tree root, which the operation refuses: the message is
 * written to out and *label (when not null) set to the parameter's label.
 * 0 when there is nothing to refuse (another mode or module, no context). */
int cfg_rootContextRefused(int mode, int module, FILE *out, const char **label);

#ifdef __cplusplus
}
#endif

#endif
