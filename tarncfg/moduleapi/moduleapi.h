/* What the modules compiled into the tool (mod_tarn) may call beyond
 * include/tarncfg.h: the configured-state answers of the module slots and the
 * host's preferred-server setting. The tool's own files include it where
 * they use it; a module includes it with tarncfg.h and nothing else. */
#ifndef TARN_TARNCFG_MODULEAPI_H
#define TARN_TARNCFG_MODULEAPI_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the configured-state probes through the slots ---- */
/* The answers of the slots TARN_isInstalled, PELLAM_isInstalled and
 * VELDRA_isInstalled, with the built-in probe standing in for an empty slot. */
int cfg_tarnConfigured(void);
int cfg_pellamConfigured(void);
int cfg_veldraConfigured(void);

/* ---- what the server module offers the tool ---- */
/* The tool's own part of the server's pre-check hook, beyond the plug-in's
 * check: switches the database-directory row off when the server probe
 * answers non-zero. tarnctl calls it for the rows a run would write. */
int tarncfg_tarn_ownPrecheck(int mode);

/* ---- the preferred server in the configuration store ---- */
/* Sets the host's preferred server to server in the loaded store: 0, or -1
 * after the warning that it could not be set. */
int cfg_setPreferredServer(const char *server);
/* Returns the host's preferred-server setting to its default: 0, or -1 after
 * the warning that it could not be removed. */
int cfg_dropPreferredServer(void);

#ifdef __cplusplus
}
#endif

#endif
