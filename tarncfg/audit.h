/* The record of a run in the system log. */
#ifndef TARN_TARNCFG_AUDIT_H
#define TARN_TARNCFG_AUDIT_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the record of a run of the mode asked for the modules of the mask:
 * writes its first line at once, and from here on the end of the process
 * writes the last (ident "tarncfg", LOG_AUTHPRIV, with the pid). */
void cfg_auditBegin(int mode, int asked);
/* A module's visit begins; then its operation's (or post-check's) result,
 * or the refusal of its post-input check. */
void cfg_auditVisit(int module);
void cfg_auditResult(int module, int result);
void cfg_auditRefused(int module);

#ifdef __cplusplus
}
#endif

#endif
