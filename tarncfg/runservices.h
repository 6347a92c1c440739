/* The restarts of the daemons after a failed or interrupted run. */
#ifndef TARN_TARNCFG_RUNSERVICES_H
#define TARN_TARNCFG_RUNSERVICES_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the account daemon when its module is configured, and with withCache
 * the name-service cache when its program is there, each unless it runs. */
void cfg_restartDaemons(int withCache);
/* The restarts after a failed run; selected is the mask of the modules whose
 * operation was attempted. */
void cfg_restartAfterFailure(int selected);
/* The restarts of an accepted interrupt: both daemons, the cache included. */
void cfg_restartOnInterrupt(void);

#ifdef __cplusplus
}
#endif

#endif
