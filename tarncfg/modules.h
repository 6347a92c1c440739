/* The module table's package queries and the mode's word, and the mask of
 * every module row. */
#ifndef TARN_TARNCFG_MODULES_H
#define TARN_TARNCFG_MODULES_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the package query of module row `row` and returns its status as
 * system() reports it: 0 when the package is installed. */
int cfg_packageQuery(int row);
/* The mode as its command-line option names it, without the dashes
 * ("install", "uninstall", "upgrade"), "none" for any other value. */
const char *cfg_modeWord(int mode);

/* How many module rows the table has (the rows before its all-null end). */
int cfg_moduleRows(void);

/* Every bit a module row can have in a module mask. */
#define CFG_ALL_MODULES ((1 << CFG_MAX_MODULES) - 1)

#ifdef __cplusplus
}
#endif

#endif
