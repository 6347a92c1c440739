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

/* Rows: label, key, description, example, value slot, required, modes,
 * default. The rest of each array is zero; the first null label ends it. */
// clang-format off
CfgParam common_params[CFG_PARAM_ROWS] = {
    {LABEL_ADMIN_NAME, nullptr,
     /* TRANSLATORS: the descriptions follow "# Description: " in the parameter
        file. A line break in one must be followed by blanks or tabs, so that the
        tool skips the continued line. */
     N_("The TARN name with context of the user with admin rights."),
     "CN=admin.OU=is.O=mycompany", &adminName, 1, PARAM_INSTALL | PARAM_UNINSTALL | PARAM_UPGRADE, nullptr},
    {LABEL_TREE_NAME, KEY_TREE_NAME,
     N_("The name of the TARN Tree. Valid characters are alpha-numeric, _ and -"),
     "CORPORATE_TREE", &treeName, 1, PARAM_INSTALL, nullptr},
};
// clang-format on

// clang-format off
CfgParam pellam_params[CFG_PARAM_ROWS] = {
    {LABEL_WSTATION_CONTEXT, nullptr,
     N_("The TARN Context in which the Workstation object corresponding to this host should be created"),
     "OU=india.O=mycompany", &wstationContext, 1, PARAM_INSTALL, nullptr},
    {LABEL_PARTITION_ROOT, KEY_PELLAM_BASE,
     N_("The root of the TARN partition where the workstation object exists, or has to be created"),
     "O=mycompany", &partitionRoot, 1, PARAM_INSTALL, nullptr},
    {LABEL_CREATE_PARTITION, nullptr,
     N_("Create partition if partition does not exist"),
     "NO", &createPartitionStr, 0, PARAM_INSTALL, "NO"},
    {LABEL_OVERWRITE_FLAG, nullptr,
     N_("Should the program overwrite an existing Workstation object in TARN?"),
     "No", &overWriteStr, 0, PARAM_INSTALL, "NO"},
    {LABEL_PREFERRED_SERVER, KEY_PREFERRED_SERVER,
     N_("The name of the host to be used as the TARN preferred server. If none specified, Preferred Server will be set to the current hostname when TARN server is configured"),
     "myhost", &preferredServer, 0, PARAM_INSTALL, nullptr},
};
// clang-format on

// clang-format off
CfgParam veldra_params[CFG_PARAM_ROWS] = {
    {LABEL_TARN_DRIVER_NAME, nullptr,
     N_("The name without context of the TARN to TARN Driver Object"),
     "TARNDriver", &tarnDriverRDN, 0, PARAM_INSTALL | PARAM_UPGRADE, nullptr},
    {LABEL_NSCP_DRIVER_NAME, nullptr,
     N_("The name without context of the Netscape to TARN Driver Object"),
     "NSCPDriver", &nscpDriverRDN, 0, PARAM_INSTALL | PARAM_UPGRADE, nullptr},
    {LABEL_TARN_DRIVER_OPTS, nullptr,
     /* TRANSLATORS: keep each line break with the two tabs and the blank after it,
        and the numbers: the user answers with the number. */
     N_("The TARN to TARN Driver Object Options: Choose\n"
        "\t\t 1 to configure both Publisher and Subscriber\n"
        "\t\t 2 to configure Publisher only\n"
        "\t\t 3 to configure Subscriber only\n"
        "\t\t 4 to configure none"),
     "1", &tarnDriverOption, 0, PARAM_INSTALL | PARAM_UPGRADE, "1"},
    {LABEL_NSCP_DRIVER_OPTS, nullptr,
     /* TRANSLATORS: keep each line break with the two tabs and the blank after it,
        and the numbers: the user answers with the number. */
     N_("The TARN to Netscape Driver Object Options: Choose\n"
        "\t\t 1 to configure both Publisher and Subscriber\n"
        "\t\t 2 to configure Publisher only\n"
        "\t\t 3 to configure Subscriber only\n"
        "\t\t 4 to configure none"),
     "1", &nscpDriverOption, 0, PARAM_INSTALL, "1"},
    {LABEL_DRIVER_SET_CTX, nullptr,
     N_("The  context of the Driver Set Object"),
     "OU=myContainer.O=myCompany", &drvSetContext, 0, PARAM_INSTALL | PARAM_UPGRADE, nullptr},
    {LABEL_DRIVER_SET_NAME, nullptr,
     N_("The name without context of the Driver Set Object"),
     "DriverSet", &drvSetRDN, 0, PARAM_INSTALL | PARAM_UPGRADE, nullptr},
    {LABEL_DRIVER_CHOICE, nullptr,
     /* TRANSLATORS: keep each line break with the two tabs and the blank after it,
        and the numbers: the user answers with the number. */
     N_("Which Driver to Configure: Choose\n"
        "\t\t 1 to configure both TARN to TARN and TARN to Netscape Drivers\n"
        "\t\t 2 to configure TARN to TARN Driver only\n"
        "\t\t 3 to configure TARN to Netscape Driver only"),
     "1", &drv_chosen, 0, PARAM_INSTALL | PARAM_UPGRADE, "1"},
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
