/* The start and stop of one service of the service table. */
#ifndef TARN_TARNCFG_SERVICES_H
#define TARN_TARNCFG_SERVICES_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The start sequence: message, start command, "Done." or the error line.
 * Returns the command's status (0 when it started). */
int cfg_startService(int svc);
/* The same for the stop command. */
int cfg_stopService(int svc);

#ifdef __cplusplus
}
#endif

#endif
