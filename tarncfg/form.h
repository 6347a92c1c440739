/* The form's rows: the walk over the rows in play, the value a row shows,
 * one row's block. */
#ifndef TARN_TARNCFG_FORM_H
#define TARN_TARNCFG_FORM_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called for every module of the form's mask before its rows (module), and
 * for every row in play in the form's order (row; module -1 for the common
 * table). */
typedef struct CfgFormWalk {
    void *ctx;
    void (*module)(void *ctx, int module);
    void (*row)(void *ctx, int module, const CfgParam *row);
} CfgFormWalk;
void cfg_walkForm(int mode, int mask, const CfgFormWalk *walk);
/* The value that the form shows for row, or null for the placeholder. */
const char *cfg_formValue(const CfgParam *row);
/* Writes one row's block of the form. */
void cfg_writeFormBlock(FILE *fp, const CfgParam *row);

/* The start of a value that the parameter file shows masked: a value that
 * begins with it counts as none. */
#define CFG_MASKED_VALUE "*****"
#define CFG_MASKED_VALUE_LEN (sizeof CFG_MASKED_VALUE - 1)

#ifdef __cplusplus
}
#endif

#endif
