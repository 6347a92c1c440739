/* The tests of one module's operation that tarnctl's check applies too. */
#ifndef TARN_TARNCFG_MARSHALL_H
#define TARN_TARNCFG_MARSHALL_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the context that the module's operation in the mode hands its
 * plug-in ends in the tree root, which the operation refuses: the message is
 * written to out and *label (when not null) set to the parameter's label.
 * 0 when there is nothing to refuse (another mode or module, no context). */
int cfg_rootContextRefused(int mode, int module, FILE *out, const char **label);

#ifdef __cplusplus
}
#endif

#endif
