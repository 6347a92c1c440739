/* What the files of tarnctl share: the parsed command line, the three
 * commands. */
#ifndef TARN_TARNCTL_H
#define TARN_TARNCTL_H

#define CTL_EXIT_NO 1      /* the answer is no: values do not pass, no form */
#define CTL_EXIT_USAGE 2   /* a usage error, or input that cannot be read */
#define CTL_EXIT_UNKNOWN 3 /* status: a package query could not run */

/* The "version" of every JSON answer: raised when a shape changes in a way
 * that an existing reader would misread. */
#define CTL_JSON_VERSION 1

typedef enum { CTL_NONE = 0, CTL_STATUS, CTL_TEMPLATE, CTL_CHECK, CTL_PROMPTS } CtlCommand;

/* The command line, checked for its form; the modules are rows of
 * moduleInfo, not yet checked against the installed packages. */
typedef struct CtlOptions {
    CtlCommand command;
    int mode;         /* CFG_INSTALL, CFG_UNINSTALL or CFG_UPGRADE; 0 for status */
    int modules;      /* the mask of the modules named with -m; 0 without -m */
    const char *file; /* check's FILE */
    int json;
    int all; /* template: every row of the mode, whatever the host's state */
} CtlOptions;

/* Each command returns the process's exit status. */
int ctl_status(const CtlOptions *opt);
int ctl_template(const CtlOptions *opt);
int ctl_check(const CtlOptions *opt);
int ctl_prompts(const CtlOptions *opt);

#endif
