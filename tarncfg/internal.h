/* What the tool's own files share and plug-ins never bind to: the console
 * and its waits, the password dialogue, the parameter file's places and the
 * steps of the run that the files hand each other. Everything here has C
 * linkage, like include/tarncfg.h, which it includes: the definitions in the
 * tool's files take their linkage from these declarations alone, so each
 * needs one here or there (-Wmissing-declarations points out any without). */
#ifndef TARN_TARNCFG_INTERNAL_H
#define TARN_TARNCFG_INTERNAL_H

#include "moduleapi.h"
#include "tarncfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- probes.cc: the probes through the slots, the tree-name reset ---- */
/* Resets the tree name once neither the account module nor the server is
 * configured: 1 when either still is (nothing done), else resetTreeName's. */
int cfg_resetUnusedTreeName(void);

/* Every bit a module row can have in a module mask. */
#define CFG_ALL_MODULES ((1 << CFG_MAX_MODULES) - 1)

/* The start of a value that the parameter file shows masked: a value that
 * begins with it counts as none. */
#define CFG_MASKED_VALUE "*****"
#define CFG_MASKED_VALUE_LEN (sizeof CFG_MASKED_VALUE - 1)

/* ---- params.cc: the rows' modes and the slots ---- */
/* The mode-mask bit that a mode selects, and whether a row is in play. */
int cfg_modeBit(int mode);
int cfg_paramInMode(const CfgParam *row, int mode);
/* Replaces a slot's text by a copy of value (null clears it). */
void cfg_setSlot(char **slot, const char *value);

/* ---- cmdline.cc: the -k value out of the process listing ---- */
/* Wipes every -k value from the argument strings, which the process listing
 * shows, before the command line is parsed: the words that held one are
 * replaced in argv by private copies, so the parse sees the same words.
 * Returns 0, or -1 when a value could not be hidden. */
int cfg_hidePassword(int argc, char **argv);

/* ---- interrupt.cc: the pending interrupt ---- */
/* Ends the process if an interrupt was accepted and not yet acted on; the
 * main flow calls it wherever it may have waited. */
void cfg_interruptPoint(void);
/* File descriptor that becomes readable when an interrupt is pending. */
int cfg_interruptFd(void);

/* ---- console.cc: terminal input and pauses ---- */
/* Reads one line from standard input into buf (at most size-1 bytes, the
 * newline kept if it fits). With dropRest, the rest of a longer line is read
 * and dropped. Returns the number of bytes stored, or -1 at end of input or
 * on a read error. Wakes up on an interrupt. */
int cfg_readline(char *buf, size_t size, int dropRest);
/* Sleeps for the given seconds; an interrupt ends the process at once,
 * a refused interrupt does not shorten the wait. */
void cfg_pause(unsigned seconds);
/* Reads a password without echo from the controlling terminal (standard
 * input when there is none), showing prompt. Returns 0 with buf filled
 * (newline removed), -1 on end of input or an error. The terminal is
 * restored on every path, also before SIGTERM, SIGHUP or a stop signal takes
 * its course; after a stop the prompt is shown again and the read goes on. */
int cfg_readpassword(const char *prompt, char *buf, size_t size);
/* Writes all len bytes to fd, resuming after interrupted writes: 0, or -1 on
 * an error. Uses nothing but write(2), so the signal handler may call it. */
int cfg_writeAll(int fd, const char *buf, size_t len);
/* Overwrites a secret buffer so the compiler cannot drop the writes. */
void cfg_wipe(void *buf, size_t size);

/* The answer buffer of the collection's questions. */
#define CFG_ANSWER_SIZE 6144

/* Reads one answer line into buf without its newline; the rest of a longer
 * line is dropped. Returns its length, or -1 when no line could be read. */
int cfg_readAnswer(char *buf, size_t size);

/* ---- services.cc: start and stop of one service ---- */
/* The start sequence: message, start command, "Done." or the error line.
 * Returns the command's status (0 when it started). */
int cfg_startService(int svc);
/* The same for the stop command. */
int cfg_stopService(int svc);

/* ---- runservices.cc: the restarts ---- */
/* Starts the account daemon when its module is configured, and with withCache
 * the name-service cache when its program is there, each unless it runs. */
void cfg_restartDaemons(int withCache);
void cfg_restartAfterFailure(void);

/* ---- run.cc: the configuration run ---- */
/* Runs one operation over the modules in play and ends the process. */
void cfg_run(int mode, int availModules) __attribute__((noreturn));

/* ---- inpcopy.cc: replacing the parameter file, keeping a named one ---- */
/* Creates a new private file (mode 0600) beside /etc/tarncfg.inp for its
 * next content; its path goes into name, of CFG_INPFILE_NEW_SIZE bytes.
 * Returns the descriptor, or -1. */
#define CFG_INPFILE_NEW_SIZE 128
int cfg_newInpFile(char *name, size_t size);
/* Syncs and closes fd and renames the new file over /etc/tarncfg.inp,
 * unless failed is set or a step fails: then the new file is removed and
 * the old entry stays. Returns 0 when the entry was replaced, else -1. */
int cfg_commitInpFile(int fd, const char *name, int failed);
/* Copies src over /etc/tarncfg.inp atomically (mode 0600), unless both
 * names lead to the same file. Returns 0 when copied or nothing was to do. */
int cfg_copyInpFile(const char *src);

/* Fixed paths of the parameter file. */
#define CFG_INPFILE "/etc/tarncfg.inp"
#define CFG_INPFILE_TMP "/tmp/tarncfg.inp"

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
/* Reads a stream line by line into the slots (a line longer than the line
 * buffer arrives in pieces). Returns how many lines stored a value. */
int cfg_readParamStream(FILE *fp, int mask);
/* Reads the regular file at path line by line into the slots: 0, or -1
 * when it cannot be opened. */
int cfg_readParamFile(const char *path, int mask);

/* ---- password.cc: the password dialogue ---- */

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

#ifdef __cplusplus
}
#endif

#endif
