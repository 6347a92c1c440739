/* The configured-state probes beside those that moduleapi.h offers the
 * server module: the tree-name reset once nothing needs the tree name. */
#ifndef TARN_TARNCFG_PROBES_H
#define TARN_TARNCFG_PROBES_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Resets the tree name once neither the account module nor the server is
 * configured: 1 when either still is (nothing done), else resetTreeName's. */
int cfg_resetUnusedTreeName(void);

#ifdef __cplusplus
}
#endif

#endif
