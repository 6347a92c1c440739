/* The stand-in account plug-in (libtarn_pellam.so): configuring it records the
 * partition root as the account base name in the store; removing it drops
 * that setting. It has no probe of its own. */
#include "plugsim.h"
#include "storekeys.h"

#ifndef SIM_OMIT_pellam_sso_install
int pellam_sso_install(int mode, const char *treeName, const char *adminName, const char *password,
                       const char *wstationContext, const char *partitionRoot, int cFlag, int oFlag,
                       int unused1, int unused2, int unused3)
{
    std::string line = sim_installLine("pellam_sso_install", mode, treeName, adminName, password);
    sim_argText(&line, wstationContext);
    sim_argText(&line, partitionRoot);
    sim_argInt(&line, cFlag);
    sim_argInt(&line, oFlag);
    sim_argInt(&line, unused1);
    sim_argInt(&line, unused2);
    sim_argInt(&line, unused3);
    int result;
    if (sim_beginInstall("pellam_sso_install", line, password, &result))
        return result;
    if (mode != SIM_INSTALL && mode != SIM_UNINSTALL && mode != SIM_UPGRADE)
        return -1;
    if (!UpdateConfig())
        return -1;
    if (mode == SIM_UNINSTALL) {
        if (!SetParamToDefault(KEY_PELLAM_BASE))
            return -1;
    } else if (sim_hasText(partitionRoot)) {
        if (!SetParam(KEY_PELLAM_BASE, partitionRoot))
            return -1;
    } else if (mode == SIM_INSTALL) {
        /* nothing to create the workstation object under */
        return -1;
    }
    return SaveConfig(0) ? 0 : -1;
}
#endif

#ifndef SIM_OMIT_pellam_precheck
int pellam_precheck(int mode)
{
    return sim_checkEntry("pellam_precheck", mode);
}
#endif

#ifndef SIM_OMIT_pellam_postinputcheck
int pellam_postinputcheck(int mode)
{
    return sim_checkEntry("pellam_postinputcheck", mode);
}
#endif

#ifndef SIM_OMIT_pellam_postcheck
int pellam_postcheck(int mode)
{
    return sim_checkEntry("pellam_postcheck", mode);
}
#endif
