/* The services around a configuration run: the SLP agent started before it
 * and stopped after a full removal that this process started it for, and the
 * account daemon and name-service cache restarted after a failed run. */
#include <stdio.h>
#include <unistd.h>

#include "i18n.h"
#include "moduleapi.h"
#include "probes.h"
#include "runservices.h"
#include "services.h"
#include "storekeys.h"

int cfg_common_precheck(int mode)
{
    (void)mode;
    if (cfg_checkd(cfg_services[SVC_SLPUASA].name) == 0)
        return 0;
    if (cfg_startService(SVC_SLPUASA) != 0)
        return -1;
    startedslp = 1;
    return 0;
}

int cfg_common_postcheck(int mode)
{
    if (mode != CFG_UNINSTALL)
        return 0;
    int reset = cfg_resetUnusedTreeName();
    if (reset > 0)
        return 0;
    if (reset != 0)
        fprintf(stderr,
                /* TRANSLATORS: %s is the key of the setting in the configuration file. */
                _("Unable to reset parameter %s to default after last deconfiguration.\n"
                  "Please remove it manually from your TARN configuration file if the file "
                  "is present.\n"),
                KEY_TREE_NAME);

    /* Only an agent that this process started is stopped again. */
    if (startedslp == 0 || cfg_checkd(cfg_services[SVC_SLPUASA].name) != 0)
        return 0;
    cfg_stopService(SVC_SLPUASA);
    return 0;
}

void cfg_restartDaemons(int withCache)
{
    if (cfg_pellamConfigured() != 0 && cfg_checkd(cfg_services[SVC_PELLAMCD].name) != 0)
        cfg_startService(SVC_PELLAMCD);
    if (withCache && access(NSCD_PROGRAM, R_OK | X_OK) == 0 &&
        cfg_checkd(cfg_services[SVC_NSCD].name) != 0)
        cfg_startService(SVC_NSCD);
}

void cfg_restartOnInterrupt(void)
{
    cfg_restartDaemons(1);
}

/* The cache is restarted only when the account module took part. */
void cfg_restartAfterFailure(int selected)
{
    cfg_restartDaemons((selected & (1 << MOD_PELLAM)) != 0);
}
