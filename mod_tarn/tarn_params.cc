/* The directory server's parameter table and the value slots it fills; the
 * shared "Preferred Server" slot lives with the common tables. */
#include "i18n.h"
#include "paramlabels.h"
#include "storekeys.h"
#include "tarncfg.h"

char *createTARNTree, *serverContext, *IPaddr, *dbFilesDir;

/* Rows: label, key, description, example, value slot, required, modes,
 * default, value rule, choices. The rest of the array is zero; the first null label ends it. */
// clang-format off
CfgParam tarn_params[CFG_PARAM_ROWS] = {
    {LABEL_CREATE_TREE, nullptr,
     /* TRANSLATORS: the descriptions follow "# Description: " in the parameter
        file. A line break in one must be followed by blanks or tabs, so that the
        tool skips the continued line. */
     N_("Install a fresh TARN tree"),
     "NO", &createTARNTree, 1, PARAM_INSTALL, nullptr, CFG_VALUE_YESNO, nullptr},
    {LABEL_SERVER_CONTEXT, KEY_SERVER_CONTEXT,
     /* TRANSLATORS: keep the line break and the 15 blanks after it, so that the
        tool skips the continued line of the parameter file. */
     N_("The context in which the TARN server object should reside.\n"
        "               Server context should include dc for DNS rooted tree"),
     "OU=myContainer.O=myCompany\n"
     "           For DNS rooted tree: dc=mycontainer.dc=mycompany.dc=com.",
     &serverContext, 1, PARAM_INSTALL, nullptr, CFG_VALUE_NONROOT, nullptr},
    {LABEL_IP_ADDRESS, nullptr,
     N_("The IP address of the master server while configuring secondary servers. This parameter will be ignored if you are installing a new tree."),
     "192.0.2.10", &IPaddr, 0, PARAM_INSTALL, nullptr, CFG_VALUE_TEXT, nullptr},
    {LABEL_DB_FILES_DIR, KEY_DIBDIR,
     N_("The directory in which the TARN database files are stored"),
     "/var/tarn/dib", &dbFilesDir, 0, PARAM_INSTALL, "/var/tarn/dib", CFG_VALUE_TEXT, nullptr},
    {LABEL_PREFERRED_SERVER, KEY_PREFERRED_SERVER,
     N_("The name of the host to be used as the TARN preferred server. If none specified, Preferred Server will be set to the current hostname when TARN server is configured"),
     "myhost", &preferredServer, 0, PARAM_UNINSTALL, nullptr, CFG_VALUE_TEXT, nullptr},
};
// clang-format on
