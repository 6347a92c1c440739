/* The process-wide state that the tool's files share, in one place on the
 * ground floor: the command line's values, the run's flags and masks, the
 * accepted password and the program's name. Every file may read and set
 * them; none of them belongs to a file of a higher concern, so reading one
 * calls nothing. They are declared in include/tarncfg.h, because the
 * plug-ins bind to them by name too. */
#include "tarncfg.h"

/* The program's name as messages show it. */
const char exec_name[] = "tarncfg";

/* The command line's counters and values. */
int installFlag = 0, uninstallFlag = 0, upgradeFlag = 0;
int mFlag = 0, qFlag = 0, fFlag = 0, kFlag = 0, errFlag = 0;
char *inputFile = nullptr;
char *pass_word = nullptr;
/* The module row that -q names, -1 when none. */
int modNum = -1;
int reqModules = 0;

/* Set while an operation that must not be interrupted is under way. */
volatile sig_atomic_t workInProgress = 0;

/* The flags handed to the plug-ins' install entries. */
int IFlag = 0;
int cFlag = 0;
int oFlag = 0;
/* Never set by the tool: a plug-in may set it through the exported name. */
int FFlag = 0;
int abort_install_flag = 0;

/* The accepted password, a copy owned here (null until one is accepted). */
char *password = nullptr;

/* Whether this run started the SLP agent (and so stops it again). */
int startedslp = 0;

/* Modules whose operation has been attempted at least once in this run. */
int selectedModules = 0;
