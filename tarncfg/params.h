/* The parameter rows' modes and their value slots. */
#ifndef TARN_TARNCFG_PARAMS_H
#define TARN_TARNCFG_PARAMS_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The mode-mask bit that a mode selects, and whether a row is in play. */
int cfg_modeBit(int mode);
int cfg_paramInMode(const CfgParam *row, int mode);
/* Replaces a slot's text by a copy of value (null clears it). */
void cfg_setSlot(char **slot, const char *value);

#ifdef __cplusplus
}
#endif

#endif
