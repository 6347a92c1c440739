/* The module operations beyond include/tarncfg.h: the questions they ask. */
#ifndef TARN_TARNCFG_MARSHALL_H
#define TARN_TARNCFG_MARSHALL_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The two questions before the server is removed, as they are asked. */
const char *cfg_veldraRemovalQuestion(void);
const char *cfg_serverRemovalQuestion(void);

#ifdef __cplusplus
}
#endif

#endif
