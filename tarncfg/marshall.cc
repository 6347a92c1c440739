/* One module's operation for the run's mode: the collected values turned into
 * the call of the module's plug-in install entry, with the checks, waits and
 * confirmations around it and the store update after the account module. */
#include <stdio.h>
#include <string.h>

#include "confstore.h"
#include "console.h"
#include "i18n.h"
#include "interrupt.h"
#include "marshall.h"
#include "moduleapi.h"
#include "paramlabels.h"

/* Bit of the package mask that stands for the synchronisation module. */
#define VELDRA_PACKAGE_BIT (1 << MOD_VELDRA)

/* Seconds waited before a server install and after a successful one. */
#define WAIT_BEFORE_INSTALL 5
#define WAIT_AFTER_INSTALL 10

/* 1 when the slot holds a text that upper-cases to exactly "YES"; the slot
 * is left upper-cased. */
static int readsYes(char *text)
{
    if (text == nullptr)
        return 0;
    return strcmp(convert_to_en_upper(text), "YES") == 0;
}

int cfg_rootContextRefused(int mode, int module, FILE *out, const char **label)
{
    const char *context;
    const char *shown;
    const char *row;
    if (mode != CFG_INSTALL)
        return 0;
    if (module == MOD_TARN) {
        context = serverContext;
        /* TRANSLATORS: the label of this parameter in the parameter file, where labels
           are never translated: keep it in English, so that the user finds the line. */
        shown = _("Server Context");
        row = LABEL_SERVER_CONTEXT;
    } else if (module == MOD_PELLAM) {
        context = wstationContext;
        /* TRANSLATORS: the label of this parameter in the parameter file, where labels
           are never translated: keep it in English, so that the user finds the line. */
        shown = _("WorkStation Context");
        row = LABEL_WSTATION_CONTEXT;
    } else {
        return 0;
    }
    /* an absent context is left to the plug-in */
    if (context == nullptr || isRootObject(context) != -1)
        return 0;
    /* TRANSLATORS: %s is a parameter's label as the parameter file shows it, in
       English. [Root] is the directory's own name of the tree root: keep it. */
    fprintf(out, _("ERROR : The %s should not end with [Root].\n"), shown);
    if (label != nullptr)
        *label = row;
    return 1;
}

static int tarnInstall(int mode)
{
    int result;

    IFlag = readsYes(createTARNTree);
    if (cfg_rootContextRefused(mode, MOD_TARN, stderr, nullptr))
        return -1;
    if (TARN_install == nullptr)
        return -1;
    cfg_pause(WAIT_BEFORE_INSTALL);
    result = TARN_install(mode, treeName, adminName, password, serverContext, IFlag, IPaddr, 0);
    if (result == 0) {
        cfg_pause(WAIT_AFTER_INSTALL);
        return 0;
    }
    if (IFlag == 1)
        abort_install_flag = 1;
    return result;
}

static int tarnUpgrade(int mode)
{
    int result;

    if (TARN_install == nullptr)
        return -1;
    result = TARN_install(mode, treeName, adminName, password, serverContext, IFlag, IPaddr, 0);
    if (result == 0)
        cfg_pause(WAIT_AFTER_INSTALL);
    return result;
}

const char *cfg_veldraRemovalQuestion(void)
{
    /* TRANSLATORS: a yes/no question: " (y/n):" follows it. */
    return _("Veldra has been configured on this machine. Removal of server "
             "would cripple the functioning of Veldra. Proceed with removal "
             "of server?");
}

const char *cfg_serverRemovalQuestion(void)
{
    /* TRANSLATORS: a yes/no question: " (y/n):" follows its trailing blank. */
    return _("Proceed with removal of server? ");
}

static int tarnUninstall(int mode, int packages)
{
    int result;

    if ((packages & VELDRA_PACKAGE_BIT) && cfg_veldraConfigured() != 0 &&
        !cfg_repeatcheck(cfg_veldraRemovalQuestion()))
        return CFG_RESULT_FATAL;

    if (TARN_install == nullptr)
        return -1;
    result = TARN_install(mode, nullptr, adminName, password, nullptr, 0, nullptr, FFlag);
    if (result != CFG_RESULT_NEEDS_FORCE)
        return result;

    if (cfg_pellamConfigured() != 0) {
        fputs(_("TARN PELLAM is configured on this machine. Removal of the server would "
                "cripple the functionality of PELLAM. If you are sure you want to remove "
                "the tree, please deconfigure PELLAM and then deconfigure the TARN "
                "server...\n"),
              stderr);
        return CFG_RESULT_FATAL;
    }
    if (FFlag != 0)
        return CFG_RESULT_NEEDS_FORCE;
    if (!cfg_repeatcheck(cfg_serverRemovalQuestion()))
        return CFG_RESULT_FATAL;
    /* One forced attempt; its result stands, whatever it is. */
    return TARN_install(mode, nullptr, adminName, password, nullptr, 0, nullptr, 1);
}

static int tarnOperation(int mode, int packages)
{
    if (mode != CFG_INSTALL && mode != CFG_UPGRADE && mode != CFG_UNINSTALL)
        return 0;
    /* A missing entry is refused where the call would be, after the checks
     * and questions that come before it. */
    if (mode == CFG_INSTALL)
        return tarnInstall(mode);
    if (mode == CFG_UPGRADE)
        return tarnUpgrade(mode);
    return tarnUninstall(mode, packages);
}

/* After a successful account operation: move or drop the host's preferred
 * server, then save. Failures here are warnings only. */
static void pellamUpdateStore(int mode)
{
    UpdateConfig();
    if (mode == CFG_INSTALL || mode == CFG_UPGRADE) {
        if (preferredServer != nullptr && preferredServer[0] != '\0')
            cfg_setPreferredServer(preferredServer);
    } else if (mode == CFG_UNINSTALL) {
        if (cfg_tarnConfigured() == 0)
            cfg_dropPreferredServer();
    }
    SaveConfig(0);
}

static int pellamOperation(int mode)
{
    int result;

    if (mode == CFG_INSTALL) {
        if (cfg_rootContextRefused(mode, MOD_PELLAM, stderr, nullptr))
            return -1;
        oFlag = readsYes(overWriteStr);
        cFlag = readsYes(createPartitionStr);
    }
    if (PELLAM_install == nullptr)
        return -1;
    result = PELLAM_install(mode, treeName, adminName, password, wstationContext, partitionRoot,
                            cFlag, oFlag, 0, 0, 0);
    if (result != 0)
        return result;
    pellamUpdateStore(mode);
    return 0;
}

static int veldraOperation(int mode)
{
    if (VELDRA_install == nullptr)
        return -1;
    return VELDRA_install(mode, treeName, adminName, password, tarnDriverRDN, nscpDriverRDN,
                          tarnDriverOptionInt, nscpDriverOptionInt, drvSetRDN, drvSetContext,
                          drv_chosenInt);
}

int cfg_marshall(int mode, int module)
{
    int packages;

    packages = cfg_getmodules();
    setsighandler();
    workInProgress = 1;
    /* An interrupt accepted just before the flag went up still ends the run. */
    cfg_interruptPoint();

    switch (module) {
    case MOD_TARN:
        return tarnOperation(mode, packages);
    case MOD_PELLAM:
        return pellamOperation(mode);
    case MOD_VELDRA:
        return veldraOperation(mode);
    default:
        return -1;
    }
}
