/* What the tool's own files share and plug-ins never bind to: the console
 * and its waits, the password dialogue, the parameter file's places and the
 * steps of the run that the files hand each other. Everything here has C
 * linkage, like include/tarncfg.h, which it includes. */
#ifndef TARN_TARNCFG_INTERNAL_H
#define TARN_TARNCFG_INTERNAL_H

#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- console.cc: terminal input and pauses ---- */

/* The answer buffer of the collection's questions. */
#define CFG_ANSWER_SIZE 6144

/* Reads one answer line into buf without its newline; the rest of a longer
 * line is dropped. Returns its length, or -1 when no line could be read. */
int cfg_readAnswer(char *buf, size_t size);

/* ---- editor.cc: the editor dialogue ---- */

/* Sets TERM when it is unset or empty, chooses the editor into editor (size
 * bytes) and asks the first question, which may end the tool. Returns 0 to
 * go on, or -1 after printing why not. */
int cfg_startEditorDialogue(char *editor, size_t size);
/* Runs the editor on path until it opens, asking for another editor after
 * each one that did not. Returns 0 after an edit, or -1 after printing why. */
int cfg_editFile(char *editor, size_t size, const char *path);

/* ---- inpopen.cc: where the parameter file lies ---- */

/* Writes the form into the parameter file and sets *path to the path that
 * holds it. Returns 0, or -1 after printing why. A form that cannot be
 * written whole counts as a file that could not be opened. */
int cfg_writeParamFile(int retry, int mode, int mask, const char **path);
/* Reads the regular file at path line by line into the slots: 0, or -1
 * when it cannot be opened. */
int cfg_readParamFile(const char *path, int mask);

/* ---- password.cc: the password dialogue ---- */

/* The largest password prompt: the helper's; the collection's is 1024 bytes. */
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

#ifdef __cplusplus
}
#endif

#endif
