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

/* ---- modules.cc: one package query ---- */
/* Runs the package query of module row `row` and returns its status as
 * system() reports it: 0 when the package is installed. */
int cfg_packageQuery(int row);
/* The mode as its command-line option names it, without the dashes
 * ("install", "uninstall", "upgrade"), "none" for any other value. */
const char *cfg_modeWord(int mode);

/* ---- rules.cc: the rules over a form read back ---- */
#define CFG_VALUES_PASS 0
#define CFG_VALUES_MISSING 1 /* a required value is missing or the tree name is bad */
#define CFG_VALUES_INVALID 2 /* a value breaks its row's rule */
/* The presence rules, then the value rules, as the collection applies them;
 * the first failure's message goes to out and its row to *failed (null
 * when all pass). */
int cfg_testValues(int mode, int mask, FILE *out, const CfgParam **failed);
/* One failing row of cfg_testEveryValue: the row, the rule's word
 * ("required", "name", "yesno", "choice") and the message the tool prints for
 * it, without its final line end. */
typedef void (*CfgValueFault)(void *ctx, const CfgParam *row, const char *rule,
                              const char *message);
/* The same rules over every row, without stopping: each failure goes to
 * fault, the presence rules' first; returns what cfg_testValues returns. */
int cfg_testEveryValue(int mode, int mask, CfgValueFault fault, void *ctx);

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

/* ---- fdio.cc: below everything else ---- */
/* Writes all len bytes to fd, resuming after interrupted writes: 0, or -1 on
 * an error. Uses nothing but write(2), so the signal handler may call it. */
int cfg_writeAll(int fd, const char *buf, size_t len);
/* Overwrites a secret buffer so the compiler cannot drop the writes. */
void cfg_wipe(void *buf, size_t size);

/* ---- interrupt.cc: the pending interrupt ---- */
/* Ends the process if an interrupt was accepted and not yet acted on; the
 * main flow calls it wherever it may have waited. */
void cfg_interruptPoint(void);
/* File descriptor that becomes readable when an interrupt is pending. */
int cfg_interruptFd(void);
/* What an accepted interrupt does before the process ends (the restarts),
 * registered by the run's start so that the interrupt path calls nothing
 * above it by name; null does nothing. */
typedef void (*CfgInterruptAction)(void);
void cfg_setInterruptAction(CfgInterruptAction action);

/* ---- shell.cc: shell commands ---- */
/* Runs command through the shell and returns its status as system() gives
 * it; an interrupt accepted while it ran ends the process first. */
int cfg_shell(const char *command);

/* ---- console.cc: terminal input and pauses ---- */
/* Waits until fd has input (or an end or error to report): 1. Returns 0
 * when an accepted interrupt is pending instead. A refused interrupt only
 * restarts the wait. With waitMask, the wait runs under that signal mask and
 * returns -1 when a signal interrupted it. */
int cfg_pollInput(int fd, const sigset_t *waitMask);
/* Reads one line from standard input into buf (at most size-1 bytes, the
 * newline kept if it fits). With dropRest, the rest of a longer line is read
 * and dropped. Returns the number of bytes stored, or -1 at end of input or
 * on a read error. Wakes up on an interrupt. */
int cfg_readline(char *buf, size_t size, int dropRest);
/* Sleeps for the given seconds; an interrupt ends the process at once,
 * a refused interrupt does not shorten the wait. */
void cfg_pause(unsigned seconds);

/* The answer buffer of the collection's questions. */
#define CFG_ANSWER_SIZE 6144

/* Reads one answer line into buf without its newline; the rest of a longer
 * line is dropped. Returns its length, or -1 when no line could be read. */
int cfg_readAnswer(char *buf, size_t size);

/* ---- passread.cc: the no-echo password reader ---- */
/* Reads a password without echo from the controlling terminal (standard
 * input when there is none), showing prompt. Returns 0 with buf filled
 * (newline removed), -1 on end of input or an error. The terminal is
 * restored on every path, also before any signal that ends or stops the
 * tool takes its course; after a stop the prompt is shown again and the
 * read goes on. */
int cfg_readpassword(const char *prompt, char *buf, size_t size);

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
/* The restarts after a failed run; selected is the mask of the modules whose
 * operation was attempted. */
void cfg_restartAfterFailure(int selected);
/* The restarts of an accepted interrupt: both daemons, the cache included. */
void cfg_restartOnInterrupt(void);

/* ---- audit.cc: the record of a run in the system log ---- */
/* Starts the record of a run of the mode: from here on the end of the
 * process writes it (ident "tarncfg", LOG_AUTHPRIV, with the pid). */
void cfg_auditBegin(int mode);
/* A module's visit begins; then its operation's (or post-check's) result,
 * or the refusal of its post-input check. */
void cfg_auditVisit(int module);
void cfg_auditResult(int module, int result);
void cfg_auditRefused(int module);
/* The run ends on an interrupt with this signal. Only stores the number. */
void cfg_auditInterrupted(int sig);

/* ---- run.cc: the configuration run ---- */
/* What the module scan found. */
typedef struct CfgScan {
    int dispatch;         /* the modules to visit */
    int status;           /* the result of the last hook or probe called */
    int precheckFailures; /* pre-checks that refused */
    int configured;       /* a module in play answered configured */
} CfgScan;
/* Whether module row `module` may take part in the mode: 0 when it may. */
typedef int (*CfgPrecheckFn)(int module, int mode);
/* The run's pre-check: the row's pre-check hook. */
int cfg_rowPrecheck(int module, int mode);
/* Asks every module of availModules whether it may take part (precheck) and
 * whether it is configured (its probe), and decides which to visit; an
 * uninstall or upgrade names each module that is not configured. */
void cfg_scanModules(int mode, int availModules, CfgPrecheckFn precheck, CfgScan *scan);
/* 1 when the run ends after the scan, before any collection (the reason is
 * printed, *status is the run's status), else 0. */
int cfg_scanEnds(int mode, const CfgScan *scan, int *status);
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

/* ---- inpfile.cc: the form's rows ---- */
/* Called for every module of the form's mask before its rows (module), and
 * for every row in play in the form's order (row; module -1 for the common
 * table). */
typedef struct CfgFormWalk {
    void *ctx;
    void (*module)(void *ctx, int module);
    void (*row)(void *ctx, int module, const CfgParam *row);
} CfgFormWalk;
void cfg_walkForm(int mode, int mask, const CfgFormWalk *walk);
/* The value that the form shows for row, or null for the placeholder. */
const char *cfg_formValue(const CfgParam *row);
/* Writes one row's block of the form. */
void cfg_writeParamBlock(FILE *fp, const CfgParam *row);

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
/* A first collection's take-up of the last form: reads /etc/tarncfg.inp into
 * the slots when it is a regular file that opens for reading and writing.
 * Returns 1 when it was read, else 0. */
int cfg_takeUpEarlierFile(int mask);

/* ---- collect.cc: the collection's steps ---- */
/* The table adjustments of a collection for the mode and the modules. */
void cfg_adjustTables(int mode, int mask);
/* Reads a form back into the slots: 0, or -1 after printing why not. */
int cfg_readForm(const char *path, int mask);
/* 1 when the admin name can be asked a password for, else 0 after writing
 * why not to out. */
int cfg_adminNameAccepted(FILE *out);
/* What a run with a named file prints when a value is missing. */
void cfg_reportMissingNamed(FILE *out);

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

/* ---- the questions the tool asks on its terminal, as the catalog gives
 * them; the places that ask them print these texts ---- */
/* password.cc: the password prompts (%s the name) and the empty-password
 * question. */
const char *cfg_passwordPrompt(void);
const char *cfg_passwordAgainPrompt(void);
const char *cfg_emptyPasswordQuestion(void);
/* prompt.cc: the yes/no prompt's format (%s the question), and the answer
 * words it accepts after upper-casing, by index from 0 (null past the last),
 * *yes set when the word means yes. */
const char *cfg_yesNoFormat(void);
const char *cfg_answerWord(int index, int *yes);
/* marshall.cc: the two server-removal questions. */
const char *cfg_veldraRemovalQuestion(void);
const char *cfg_serverRemovalQuestion(void);
/* run.cc: the question after a failed operation. */
const char *cfg_retryQuestion(void);
/* collect.cc: the questions after a form that did not pass, printed as they
 * are (their own "(y/n): " included). */
const char *cfg_missingRetryQuestion(void);
const char *cfg_editRetryQuestion(void);
/* editor.cc: the first editor question (%s the editor command) and the one
 * after an editor that did not open (%s the default editor). */
const char *cfg_editorQuestion(void);
const char *cfg_editorNameQuestion(void);

#ifdef __cplusplus
}
#endif

#endif
