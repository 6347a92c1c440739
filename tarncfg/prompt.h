/* The yes/no prompt beyond include/tarncfg.h: its format and the answer
 * words it accepts. */
#ifndef TARN_TARNCFG_PROMPT_H
#define TARN_TARNCFG_PROMPT_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The yes/no prompt's format, %s the question. */
const char *cfg_yesNoFormat(void);
/* The answer words accepted after upper-casing, by index from 0 (null past
 * the last), *yes set when the word means yes. */
const char *cfg_answerWord(int index, int *yes);

#ifdef __cplusplus
}
#endif

#endif
