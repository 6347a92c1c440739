/* The password dialogue of the collection and of the plug-ins' helper. */
#ifndef TARN_TARNCFG_PASSWORD_H
#define TARN_TARNCFG_PASSWORD_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The largest password prompt, the one of the helper for plug-ins; the
 * collection's prompt has 1024 bytes. */
#define CFG_PROMPT_SIZE_MAX 6144

/* What sets one password dialogue apart. */
typedef struct CfgPasswordAsk {
    const char *name;    /* whose password: shown in both prompts */
    size_t promptSize;   /* bytes of the prompt buffer, at most CFG_PROMPT_SIZE_MAX */
    int reentry;         /* the password is typed a second time */
    int confirmEmpty;    /* an empty password is confirmed once more at the end */
    const char *tooLong; /* printed when a prompt cannot hold the name */
} CfgPasswordAsk;

/* The result of cfg_askPassword when that last confirmation was declined. */
#define CFG_PASSWORD_DECLINED 1

/* Formats a prompt into buf (size bytes): 0, or -1 when it does not fit. */
int cfg_formatPrompt(char *buf, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
/* 1 when both prompts of the dialogue (the second only with reentry) can
 * hold the name, else 0. */
int cfg_passwordPromptsFit(const CfgPasswordAsk *ask);
/* Asks for the password until an entry is accepted and sets password to a
 * copy: 0, -1 when a read failed or a prompt could not hold the name, or
 * CFG_PASSWORD_DECLINED. */
int cfg_askPassword(const CfgPasswordAsk *ask);
/* Replaces password by a copy of text, wiping the one it held: 0, or -1. */
int cfg_keepPassword(const char *text);

/* The password prompts (%s the name) and the empty-password question, as
 * the dialogue prints them. */
const char *cfg_passwordPrompt(void);
const char *cfg_passwordAgainPrompt(void);
const char *cfg_emptyPasswordQuestion(void);

#ifdef __cplusplus
}
#endif

#endif
