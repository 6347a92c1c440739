/* The records, tables, run state and functions that tarncfg shares between
 * its own files and exports to the plug-ins it loads. Everything here has C
 * linkage; the executable exports all of it dynamically. The comment before
 * each group names the file that defines it. */
#ifndef TARN_TARNCFG_H
#define TARN_TARNCFG_H

#include <signal.h>
#include <stddef.h>
#include <stdio.h>

#include "tarnplugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- modules.cc: modes, module table, slots, package detection ---- */

typedef enum { CFG_CMDLINE = 0, CFG_INSTALL = 1, CFG_UNINSTALL = 2, CFG_UPGRADE = 3 } CfgMode;

/* Display names indexed by CfgMode, never translated. */
extern const char *modeName[];

struct CfgParam;

typedef struct CfgModule {
    const char *name;
    const char *package;
    const char *libPath;
    /* The hooks take the mode as an int, the calling form of the plug-ins'
     * check entries, so that a row holds either through one function type. */
    CfgCheckFn precheck;
    CfgCheckFn postinputcheck;
    CfgCheckFn postcheck;
    int (*getsymbols)(void);
    CfgProbeFn isInstalled;
    const char **prereqs;
    struct CfgParam *params;
} CfgModule;

#define CFG_MAX_MODULES 8
#define MOD_TARN   0
#define MOD_PELLAM 1
#define MOD_VELDRA 2

/* Three module rows and an all-null end row. */
extern CfgModule moduleInfo[];
extern const char *tarn_prereqs[];
extern const char *pellam_prereqs[];
extern const char *veldra_prereqs[];

/* Function-pointer slots filled by the loaders. */
extern TarnInstallFn TARN_install;
extern CfgCheckFn TARN_precheck;
extern TarnPostInputFn TARN_postinputcheck;
extern CfgCheckFn TARN_postcheck;
extern CfgProbeFn TARN_isInstalled;
extern PellamInstallFn PELLAM_install;
extern CfgProbeFn PELLAM_isInstalled;
extern VeldraInstallFn VELDRA_install;
extern CfgProbeFn VELDRA_isInstalled;

/* "rpm -q " */
extern const char *pkgcmd;

int cfg_getmodules(void);

/* ---- loaders.cc: plug-in loading ---- */
int cfg_getsymbols(int mask);
int tarn_getsymbols(void);
int pellam_getsymbols(void);
int veldra_getsymbols(void);

/* ---- probes.cc: configured-state probes, tree name, query ---- */
int tarn_installed(void);
int pellam_installed(void);
int veldra_installed(void);
int treeNameExists(void);
int resetTreeName(void);
/* Resets the tree name once neither the account module nor the server is
 * configured: 1 when either still is (nothing done), else resetTreeName's. */
int cfg_resetUnusedTreeName(void);
int cfg_isInstalled(int mask);
/* The answers of the slots TARN_isInstalled, PELLAM_isInstalled and
 * VELDRA_isInstalled, with the built-in probe standing in for an empty slot. */
int cfg_tarnConfigured(void);
int cfg_pellamConfigured(void);
int cfg_veldraConfigured(void);

/* ---- params.cc (common, pellam, veldra) and mod_tarn/tarn_params.cc ---- */

#define PARAM_INSTALL   0x001
#define PARAM_UNINSTALL 0x010
#define PARAM_UPGRADE   0x100
#define CFG_PARAM_ROWS  64

typedef struct CfgParam {
    const char *label;
    const char *key;
    const char *description;
    const char *example;
    char **value;
    int required;
    int modes;
    const char *defaultValue;
} CfgParam;

extern CfgParam common_params[CFG_PARAM_ROWS];
extern CfgParam tarn_params[CFG_PARAM_ROWS];   /* mod_tarn/tarn_params.cc */
extern CfgParam pellam_params[CFG_PARAM_ROWS];
extern CfgParam veldra_params[CFG_PARAM_ROWS];

/* Value slots: null at start, each stored text a copy owned by its slot. */
extern char *adminName, *treeName;
extern char *createTARNTree, *serverContext, *IPaddr, *dbFilesDir; /* mod_tarn/tarn_params.cc */
extern char *wstationContext, *partitionRoot, *createPartitionStr, *overWriteStr;
extern char *preferredServer;
extern char *tarnDriverRDN, *nscpDriverRDN, *tarnDriverOption, *nscpDriverOption;
extern char *drvSetContext, *drvSetRDN, *drv_chosen;
extern int tarnDriverOptionInt, nscpDriverOptionInt, drv_chosenInt; /* start value 1 */

/* The mode-mask bit that a mode selects, and whether a row is in play. */
int cfg_modeBit(int mode);
int cfg_paramInMode(const CfgParam *row, int mode);
/* Replaces a slot's text by a copy of value (null clears it). */
void cfg_setSlot(char **slot, const char *value);

/* ---- inpfile.cc: the parameter file ---- */
extern const char *paramformat;
extern const char seperator[];
int cfg_createInpFile(FILE *fp, int mode, int mask);
int cfg_getParams(char *line, int mask);

/* ---- prompt.cc: the yes/no prompt ---- */
int cfg_repeatcheck(const char *question);
int is_inp_valid(char *answer);
char *convert_to_en_upper(char *text);

/* ---- rules.cc: value rules ---- */
int cfg_allValuesAvail(int mode, int mask);
int cfg_validate(int mode, int mask);
int cfg_parsetree(const char *name);
int isValidDriverOption(const char *text);
int isValidDriverChoice(const char *text);
int isValidAdmin(const char *name);
int isWhite(const char *text);
int isRootObject(const char *name);

/* ---- collect.cc: parameter collection ---- */
extern char *password;
extern char termtype[];
int cfg_getConfiguredParams(int mode, int mask);
int cfg_getinputs(int mode, int mask, int retry);

/* ---- cmdline.cc: command line ---- */
extern int installFlag, uninstallFlag, upgradeFlag, mFlag, qFlag, fFlag, kFlag, errFlag;
extern char *inputFile;
extern char *pass_word;
extern int modNum;     /* -1 at start */
extern int reqModules;
int cfg_parseline(int argc, char **argv, int *availModules);
/* Wipes every -k value from the argument strings, which the process listing
 * shows, before the command line is parsed: the words that held one are
 * replaced in argv by private copies, so the parse sees the same words.
 * Returns 0, or -1 when a value could not be hidden. */
int cfg_hidePassword(int argc, char **argv);
int cfg_usage(int mask);

/* ---- interrupt.cc: keyboard signals ---- */
extern const char exec_name[];
extern volatile sig_atomic_t workInProgress;
int setsighandler(void);
void sigint_handler(int sig);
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

/* ---- services.cc: running daemons and their start and stop ---- */
typedef struct CfgService {
    const char *name;
    const char *startCmd;
    const char *stopCmd; /* null when the tool never stops it */
} CfgService;
#define SVC_SLPUASA 0
#define SVC_PELLAMCD 1
#define SVC_NSCD 2
extern const CfgService cfg_services[];
#define NSCD_PROGRAM "/usr/sbin/nscd"
int is_root_user(void);
int cfg_checkd(const char *name);
int cfg_exists(const char *path);
/* The start sequence: message, start command, "Done." or the error line.
 * Returns the command's status (0 when it started). */
int cfg_startService(int svc);
/* The same for the stop command. */
int cfg_stopService(int svc);

/* ---- runservices.cc: services around a run ---- */
extern int startedslp;
int cfg_common_precheck(int mode);
int cfg_common_postcheck(int mode);
/* Starts the account daemon when its module is configured, and with withCache
 * the name-service cache when its program is there, each unless it runs. */
void cfg_restartDaemons(int withCache);
void cfg_restartAfterFailure(void);

/* ---- marshall.cc: module operations ---- */
extern int IFlag, cFlag, oFlag, FFlag;
extern int abort_install_flag;
int cfg_marshall(int mode, int module);

/* ---- mod_tarn/tarn_hooks.cc: the server module's hooks ---- */
int tarncfg_tarn_precheck(int mode);
int tarncfg_tarn_postinputcheck(int mode);
int tarncfg_tarn_postcheck(int mode);

/* ---- run.cc: the configuration run ---- */
extern int selectedModules;
int cfg_fatalerr(int result);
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

/* ---- pluginhelpers.cc: helpers for plug-ins ---- */
int cfg_createDir(const char *path);
int cfg_existsDir(const char *path);
int cfg_getpassword(const char *name);
int cfg_resetTreeNameIfRequired(void);

/* Fixed paths of the parameter file. */
#define CFG_INPFILE "/etc/tarncfg.inp"
#define CFG_INPFILE_TMP "/tmp/tarncfg.inp"

#ifdef __cplusplus
}
#endif

#endif
