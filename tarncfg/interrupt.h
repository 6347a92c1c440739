/* The pending interrupt: where the main flow acts on it, how a wait sees
 * it, and which signal ended the run. */
#ifndef TARN_TARNCFG_INTERRUPT_H
#define TARN_TARNCFG_INTERRUPT_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Ends the process if an interrupt was accepted and not yet acted on; the
 * main flow calls it wherever it may have waited. */
void cfg_interruptPoint(void);
/* The signal of the interrupt that is being acted on (the process ends on
 * it), else 0. */
int cfg_acceptedInterrupt(void);
/* File descriptor that becomes readable when an interrupt is pending. */
int cfg_interruptFd(void);
/* What an accepted interrupt does before the process ends (the restarts),
 * registered by the run's start so that the interrupt path calls nothing
 * above it by name; null does nothing. */
typedef void (*CfgInterruptAction)(void);
void cfg_setInterruptAction(CfgInterruptAction action);

#ifdef __cplusplus
}
#endif

#endif
