/* The collection's steps that the run and tarnctl share. */
#ifndef TARN_TARNCFG_COLLECT_H
#define TARN_TARNCFG_COLLECT_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The table adjustments of a collection for the mode and the modules. */
void cfg_adjustTables(int mode, int mask);
/* Reads a form back into the slots: 0, or -1 after printing why not. */
int cfg_readForm(const char *path, int mask);
/* 1 when the admin name can be asked a password for, else 0 after writing
 * why not to out. */
int cfg_adminNameAccepted(FILE *out);
/* 1 when the password prompts that the collection shows for the admin name
 * in the mode and modules (the re-entry's too, when a new tree is made) can
 * hold it, else 0 after writing the run's message to out. The run's own
 * dialogue tests the same prompts, each where it shows it. */
int cfg_adminPromptsFit(int mode, int mask, FILE *out);
/* What a run with a named file prints when a value is missing. */
void cfg_reportMissingNamed(FILE *out);

/* The questions after a form that did not pass, printed as they are (their
 * own "(y/n): " included). */
const char *cfg_missingRetryQuestion(void);
const char *cfg_editRetryQuestion(void);

#ifdef __cplusplus
}
#endif

#endif
