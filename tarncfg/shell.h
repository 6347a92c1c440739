/* Shell commands that honour a pending interrupt. */
#ifndef TARN_TARNCFG_SHELL_H
#define TARN_TARNCFG_SHELL_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs command through the shell and returns its status as system() gives
 * it; an interrupt accepted while it ran ends the process first. */
int cfg_shell(const char *command);

#ifdef __cplusplus
}
#endif

#endif
