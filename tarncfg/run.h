/* The configuration run: the module scan and the run itself. */
#ifndef TARN_TARNCFG_RUN_H
#define TARN_TARNCFG_RUN_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the module scan found. */
typedef struct CfgScan {
    int dispatch;         /* the modules to visit */
    int status;           /* the result of the last hook or probe called */
    int precheckFailures; /* pre-checks that refused */
    int configured;       /* a module in play answered configured */
} CfgScan;
/* Whether module row `module` may take part in the mode: 0 when it may. */
typedef int (*CfgPrecheckFn)(int module, int mode);
/* The run's pre-check: the row's pre-check hook. */
int cfg_rowPrecheck(int module, int mode);
/* Asks every module of availModules whether it may take part (precheck) and
 * whether it is configured (its probe), and decides which to visit; an
 * uninstall or upgrade names each module that is not configured. */
void cfg_scanModules(int mode, int availModules, CfgPrecheckFn precheck, CfgScan *scan);
/* 1 when the run ends after the scan, before any collection (the reason is
 * printed, *status is the run's status), else 0. */
int cfg_scanEnds(int mode, const CfgScan *scan, int *status);
/* Runs one operation over the modules in play and ends the process. */
void cfg_run(int mode, int availModules) __attribute__((noreturn));

/* The question after a failed operation, as the run asks it. */
const char *cfg_retryQuestion(void);

#ifdef __cplusplus
}
#endif

#endif
