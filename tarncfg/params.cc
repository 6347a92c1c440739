/* The common, account and synchronisation parameter tables, the value slots
 * they fill, and the helpers that decide whether a row is in play for a mode
 * and that replace a slot's text. The server's table is in mod_tarn. */
#include <stdlib.h>
#include <string.h>

#include "i18n.h"
#include "paramlabels.h"
#include "params.h"
#include "storekeys.h"

char *adminName, *treeName;
char *wstationContext, *partitionRoot, *createPartitionStr, *overWriteStr;
char *preferredServer;
char *tarnDriverRDN, *nscpDriverRDN, *tarnDriverOption, *nscpDriverOption;
char *drvSetContext, *drvSetRDN, *drv_chosen;

/* 1 until the value rules have judged the row; the plug-in gets 1 for a row
 * that was not in play. */
int tarnDriverOptionInt = 1, nscpDriverOptionInt = 1, drv_chosenInt = 1;

/* The numbered choices of the driver rows: the value typed and what it does,
 * as the parameter file lists them after the row's description. */
// clang-format off
static const CfgChoice driverOptions[] = {
    /* TRANSLATORS: a driver option, listed as "1 to configure both Publisher and
       Subscriber" in the parameter file's description of the row. */
    {"1", N_("configure both Publisher and Subscriber")},
    {"2", N_("configure Publisher only")},
    {"3", N_("configure Subscriber only")},
    {"4", N_("configure none")},
    {nullptr, nullptr},
};
static const CfgChoice driverChoices[] = {
    /* TRANSLATORS: a driver choice, listed as "1 to configure both TARN to TARN and
       TARN to Netscape Drivers" in the parameter file's description of the row. */
    {"1", N_("configure both TARN to TARN and TARN to Netscape Drivers")},
    {"2", N_("configure TARN to TARN Driver only")},
    {"3", N_("configure TARN to Netscape Driver only")},
    {nullptr, nullptr},
};
// clang-format on

/* Rows: label, key, description, example, value slot, required, modes,
 * default, value rule, choices. The rest of each array is zero; the first
 * null label ends it. */
// clang-format off
CfgParam common_params[CFG_PARAM_ROWS] = {
    {LABEL_ADMIN_NAME, nullptr,
     /* TRANSLATORS: the descriptions follow "# Description: " in the parameter
        file. A line break in one must be followed by blanks or tabs, so that the
        tool skips the continued line. */
     N_("The TARN name with context of the user with admin rights."),
     "CN=admin.OU=is.O=mycompany", &adminName, 1, PARAM_INSTALL | PARAM_UNINSTALL | PARAM_UPGRADE, nullptr,
     CFG_VALUE_CONTEXT, nullptr},
    {LABEL_TREE_NAME, KEY_TREE_NAME,
     N_("The name of the TARN Tree. Valid characters are alpha-numeric, _ and -"),
     "CORPORATE_TREE", &treeName, 1, PARAM_INSTALL, nullptr, CFG_VALUE_NAME, nullptr},
};
// clang-format on

// clang-format off
CfgParam pellam_params[CFG_PARAM_ROWS] = {
    {LABEL_WSTATION_CONTEXT, nullptr,
     N_("The TARN Context in which the Workstation object corresponding to this host should be created"),
     "OU=india.O=mycompany", &wstationContext, 1, PARAM_INSTALL, nullptr, CFG_VALUE_NONROOT, nullptr},
    {LABEL_PARTITION_ROOT, KEY_PELLAM_BASE,
     N_("The root of the TARN partition where the workstation object exists, or has to be created"),
     "O=mycompany", &partitionRoot, 1, PARAM_INSTALL, nullptr, CFG_VALUE_TEXT, nullptr},
    {LABEL_CREATE_PARTITION, nullptr,
     N_("Create partition if partition does not exist"),
     "NO", &createPartitionStr, 0, PARAM_INSTALL, "NO", CFG_VALUE_YESNO, nullptr},
    {LABEL_OVERWRITE_FLAG, nullptr,
     N_("Should the program overwrite an existing Workstation object in TARN?"),
     "No", &overWriteStr, 0, PARAM_INSTALL, "NO", CFG_VALUE_YESNO, nullptr},
    {LABEL_PREFERRED_SERVER, KEY_PREFERRED_SERVER,
     N_("The name of the host to be used as the TARN preferred server. If none specified, Preferred Server will be set to the current hostname when TARN server is configured"),
     "myhost", &preferredServer, 0, PARAM_INSTALL, nullptr, CFG_VALUE_TEXT, nullptr},
};
// clang-format on

// clang-format off
CfgParam veldra_params[CFG_PARAM_ROWS] = {
    {LABEL_TARN_DRIVER_NAME, nullptr,
     N_("The name without context of the TARN to TARN Driver Object"),
     "TARNDriver", &tarnDriverRDN, 0, PARAM_INSTALL | PARAM_UPGRADE, nullptr, CFG_VALUE_TEXT, nullptr},
    {LABEL_NSCP_DRIVER_NAME, nullptr,
     N_("The name without context of the Netscape to TARN Driver Object"),
     "NSCPDriver", &nscpDriverRDN, 0, PARAM_INSTALL | PARAM_UPGRADE, nullptr, CFG_VALUE_TEXT, nullptr},
    {LABEL_TARN_DRIVER_OPTS, nullptr,
     /* TRANSLATORS: the numbered choices follow this text on lines of their own. */
     N_("The TARN to TARN Driver Object Options: Choose"),
     "1", &tarnDriverOption, 0, PARAM_INSTALL | PARAM_UPGRADE, "1", CFG_VALUE_CHOICE, driverOptions},
    {LABEL_NSCP_DRIVER_OPTS, nullptr,
     /* TRANSLATORS: the numbered choices follow this text on lines of their own. */
     N_("The TARN to Netscape Driver Object Options: Choose"),
     "1", &nscpDriverOption, 0, PARAM_INSTALL, "1", CFG_VALUE_CHOICE, driverOptions},
    {LABEL_DRIVER_SET_CTX, nullptr,
     N_("The  context of the Driver Set Object"),
     "OU=myContainer.O=myCompany", &drvSetContext, 0, PARAM_INSTALL | PARAM_UPGRADE, nullptr, CFG_VALUE_TEXT, nullptr},
    {LABEL_DRIVER_SET_NAME, nullptr,
     N_("The name without context of the Driver Set Object"),
     "DriverSet", &drvSetRDN, 0, PARAM_INSTALL | PARAM_UPGRADE, nullptr, CFG_VALUE_TEXT, nullptr},
    {LABEL_DRIVER_CHOICE, nullptr,
     /* TRANSLATORS: the numbered choices follow this text on lines of their own. */
     N_("Which Driver to Configure: Choose"),
     "1", &drv_chosen, 0, PARAM_INSTALL | PARAM_UPGRADE, "1", CFG_VALUE_CHOICE, driverChoices},
};
// clang-format on

int cfg_modeBit(int mode)
{
    switch (mode) {
    case CFG_INSTALL:
        return PARAM_INSTALL;
    case CFG_UNINSTALL:
        return PARAM_UNINSTALL;
    default:
        /* upgrade and the command-line mode ask the same rows */
        return PARAM_UPGRADE;
    }
}

int cfg_paramInMode(const CfgParam *row, int mode)
{
    return row != nullptr && (row->modes & cfg_modeBit(mode)) != 0;
}

void cfg_setSlot(char **slot, const char *value)
{
    if (slot == nullptr)
        return;
    char *copy = nullptr;
    if (value != nullptr) {
        /* copy first: value may be the slot's own text */
        copy = strdup(value);
        if (copy == nullptr)
            return;
    }
    free(*slot);
    *slot = copy;
}
