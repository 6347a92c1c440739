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
/* SIGTERM or SIGHUP held since it came during an operation, else 0. */
int cfg_heldSignal(void);
/* Ends the process if a signal is held: the restarts of an interrupt, then
 * status 128 + the signal. The run calls it where a module's work has
 * finished and before the next one starts. */
void cfg_heldSignalPoint(void);
/* The held signal that the process is ending on, else 0. */
int cfg_endingHeldSignal(void);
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
