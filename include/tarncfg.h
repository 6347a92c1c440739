/* What the plug-ins that tarncfg loads may bind to: the records, tables,
 * value slots, run state and functions that the executable exports. Everything
 * here has C linkage; the executable exports all of it dynamically. The
 * comment before each group says what the group holds. */
#ifndef TARN_TARNCFG_H
#define TARN_TARNCFG_H

#include <signal.h>
#include <stddef.h>
#include <stdio.h>

#include "tarnplugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- modes, module table, slots, package detection ---- */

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
/* clang-format off */
#define MOD_TARN   0
#define MOD_PELLAM 1
#define MOD_VELDRA 2
/* clang-format on */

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

/* ---- loading the plug-ins ---- */
int cfg_getsymbols(int mask);
int tarn_getsymbols(void);
int pellam_getsymbols(void);
int veldra_getsymbols(void);

/* ---- configured-state probes, tree name, query ---- */
int tarn_installed(void);
int pellam_installed(void);
int veldra_installed(void);
int treeNameExists(void);
int resetTreeName(void);
int cfg_isInstalled(int mask);

/* ---- the parameter tables and their value slots ---- */

/* clang-format off */
#define PARAM_INSTALL   0x001
#define PARAM_UNINSTALL 0x010
#define PARAM_UPGRADE   0x100
#define CFG_PARAM_ROWS  64
/* clang-format on */

/* The value rule a row's value is held to: free text, YES or NO in any
 * case, one of the row's numbered choices, the tree name's characters, a
 * dotted name with context (the administrator), a context that must not end
 * in the tree root. */
typedef enum {
    CFG_VALUE_TEXT = 0,
    CFG_VALUE_YESNO,
    CFG_VALUE_CHOICE,
    CFG_VALUE_NAME,
    CFG_VALUE_CONTEXT,
    CFG_VALUE_NONROOT
} CfgValueType;

/* One numbered choice of a row: the value typed and what it does, as the
 * description lists it. An entry with a null value ends the list. */
typedef struct CfgChoice {
    const char *value;
    const char *text;
} CfgChoice;

/* The first eight fields as ever; type and choices follow them. A row with
 * choices has them listed after its description in the parameter file. */
typedef struct CfgParam {
    const char *label;
    const char *key;
    const char *description;
    const char *example;
    char **value;
    int required;
    int modes;
    const char *defaultValue;
    int type;                 /* a CfgValueType */
    const CfgChoice *choices; /* null unless type is CFG_VALUE_CHOICE */
} CfgParam;

extern CfgParam common_params[CFG_PARAM_ROWS];
extern CfgParam tarn_params[CFG_PARAM_ROWS];
extern CfgParam pellam_params[CFG_PARAM_ROWS];
extern CfgParam veldra_params[CFG_PARAM_ROWS];

/* Value slots: null at start, each stored text a copy owned by its slot. */
extern char *adminName, *treeName;
extern char *createTARNTree, *serverContext, *IPaddr, *dbFilesDir;
extern char *wstationContext, *partitionRoot, *createPartitionStr, *overWriteStr;
extern char *preferredServer;
extern char *tarnDriverRDN, *nscpDriverRDN, *tarnDriverOption, *nscpDriverOption;
extern char *drvSetContext, *drvSetRDN, *drv_chosen;
extern int tarnDriverOptionInt, nscpDriverOptionInt, drv_chosenInt; /* start value 1 */

/* ---- the parameter file ---- */
extern const char *paramformat;
extern const char seperator[];
int cfg_createInpFile(FILE *fp, int mode, int mask);
int cfg_getParams(char *line, int mask);

/* ---- the yes/no prompt ---- */
int cfg_repeatcheck(const char *question);
int is_inp_valid(char *answer);
char *convert_to_en_upper(char *text);

/* ---- the value rules ---- */
int cfg_allValuesAvail(int mode, int mask);
int cfg_validate(int mode, int mask);
int cfg_parsetree(const char *name);
int isValidDriverOption(const char *text);
int isValidDriverChoice(const char *text);
int isValidAdmin(const char *name);
int isWhite(const char *text);
int isRootObject(const char *name);

/* ---- parameter collection, the accepted password, the TERM text put into
 * the environment ---- */
extern char *password;
extern char termtype[];
int cfg_getConfiguredParams(int mode, int mask);
int cfg_getinputs(int mode, int mask, int retry);

/* ---- the command line ---- */
extern int installFlag, uninstallFlag, upgradeFlag, mFlag, qFlag, fFlag, kFlag, errFlag;
extern char *inputFile;
extern char *pass_word;
extern int modNum; /* -1 at start */
extern int reqModules;
int cfg_parseline(int argc, char **argv, int *availModules);
int cfg_usage(int mask);

/* ---- keyboard signals ---- */
extern const char exec_name[];
extern volatile sig_atomic_t workInProgress;
int setsighandler(void);
void sigint_handler(int sig);

/* ---- running daemons and their start and stop ---- */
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

/* ---- services around a run ---- */
extern int startedslp;
int cfg_common_precheck(int mode);
int cfg_common_postcheck(int mode);

/* ---- the module operations ---- */
extern int IFlag, cFlag, oFlag, FFlag;
extern int abort_install_flag;
int cfg_marshall(int mode, int module);

/* ---- the server module's hooks ---- */
int tarncfg_tarn_precheck(int mode);
int tarncfg_tarn_postinputcheck(int mode);
int tarncfg_tarn_postcheck(int mode);

/* ---- the configuration run ---- */
extern int selectedModules;
int cfg_fatalerr(int result);

/* ---- helpers for plug-ins ---- */
int cfg_createDir(const char *path);
int cfg_existsDir(const char *path);
int cfg_getpassword(const char *name);
int cfg_resetTreeNameIfRequired(void);

#ifdef __cplusplus
}
#endif

#endif
