/* The stand-in synchronisation plug-in (libxqinst.so): configuring it records
 * the chosen drivers, their options and the driver set in the store; its
 * probe answers from the recorded drivers; removing it drops them. */
#include "plugsim.h"

#include <stdio.h>

#include "storekeys.h"

// An install call is traced first, and a scripted non-zero result ends it before this file's code
// touches the store. Otherwise the configuration is loaded with UpdateConfig, and the mode selects
// recording or removal, each of which ends in SaveConfig. The driver list is the key that ties the
// entries together: recording fills it, removal resets it and the probe tests it.
#define DEFAULT_TARN_DRIVER "TARNDriver"
#define DEFAULT_NSCP_DRIVER "NSCPDriver"

#ifndef SIM_OMIT_xq_install
/* Driver choice 2 is the TARN driver alone, 3 the Netscape driver alone,
 * anything else both. A driver without a given name gets its usual name. */
static std::string chosenDrivers(const char *tarnDriverRDN, const char *nscpDriverRDN,
                                 int drvChosen)
{
    std::string tarn = sim_hasText(tarnDriverRDN) ? tarnDriverRDN : DEFAULT_TARN_DRIVER;
    std::string nscp = sim_hasText(nscpDriverRDN) ? nscpDriverRDN : DEFAULT_NSCP_DRIVER;
    if (drvChosen == 2)
        return tarn;
    if (drvChosen == 3)
        return nscp;
    // The TARN name comes first; with "X" given for it, no Netscape name and choice 1, the result
    // is "X,NSCPDriver".
    return tarn + "," + nscp;
}

static int recordDrivers(int mode, const char *tarnDriverRDN, const char *nscpDriverRDN,
                         int tarnDriverOption, int nscpDriverOption, const char *drvSetRDN,
                         const char *drvSetContext, int drvChosen)
{
    /* An upgrade that names no driver keeps the recorded ones. */
    int named = sim_hasText(tarnDriverRDN) || sim_hasText(nscpDriverRDN);
    // When an upgrade keeps the recorded list, drvChosen has no effect; an empty list is still
    // filled, since the probe would otherwise answer 0.
    if (mode == SIM_INSTALL || named || sim_getParam(KEY_VELDRA_DRIVERS).empty()) {
        std::string drivers = chosenDrivers(tarnDriverRDN, nscpDriverRDN, drvChosen);
        if (!SetParam(KEY_VELDRA_DRIVERS, drivers.c_str()))
            return -1;
    }
    // Two ints need at most 11 characters each, so with comma and terminator 24 bytes suffice. The
    // options are rewritten even when the drivers are kept.
    char options[32];
    snprintf(options, sizeof options, "%d,%d", tarnDriverOption, nscpDriverOption);
    if (!SetParam(KEY_VELDRA_OPTIONS, options))
        return -1;
    // Without a set name the recorded set stays as it is and the context is ignored; "Set" with
    // context "Org" gives "Set.Org".
    if (sim_hasText(drvSetRDN)) {
        std::string set = drvSetRDN;
        if (sim_hasText(drvSetContext))
            set += std::string(".") + drvSetContext;
        if (!SetParam(KEY_VELDRA_DRIVER_SET, set.c_str()))
            return -1;
    }
    return SaveConfig(0) ? 0 : -1;
}

static int removeDrivers(void)
{
    // The first failing reset skips the remaining ones and the save.
    if (!SetParamToDefault(KEY_VELDRA_DRIVERS) || !SetParamToDefault(KEY_VELDRA_OPTIONS) ||
        !SetParamToDefault(KEY_VELDRA_DRIVER_SET))
        return -1;
    return SaveConfig(0) ? 0 : -1;
}

int xq_install(int mode, const char *treeName, const char *adminName, const char *password,
               const char *tarnDriverRDN, const char *nscpDriverRDN, int tarnDriverOption,
               int nscpDriverOption, const char *drvSetRDN, const char *drvSetContext,
               int drvChosen)
{
    std::string line = sim_installLine("xq_install", mode, treeName, adminName, password);
    sim_argText(&line, tarnDriverRDN);
    sim_argText(&line, nscpDriverRDN);
    sim_argInt(&line, tarnDriverOption);
    sim_argInt(&line, nscpDriverOption);
    sim_argText(&line, drvSetRDN);
    sim_argText(&line, drvSetContext);
    sim_argInt(&line, drvChosen);
    int result;
    if (sim_beginInstall("xq_install", line, password, &result))
        return result;
    if (!UpdateConfig())
        return -1;
    switch (mode) {
    case SIM_INSTALL:
    case SIM_UPGRADE:
        return recordDrivers(mode, tarnDriverRDN, nscpDriverRDN, tarnDriverOption, nscpDriverOption,
                             drvSetRDN, drvSetContext, drvChosen);
    case SIM_UNINSTALL:
        return removeDrivers();
    // An unknown mode fails only here, so it has already been traced and counted.
    default:
        return -1;
    }
}
#endif

#ifndef SIM_OMIT_xq_precheck
int xq_precheck(int mode)
{
    return sim_checkEntry("xq_precheck", mode);
}
#endif

#ifndef SIM_OMIT_xq_postinputcheck
int xq_postinputcheck(int mode)
{
    return sim_checkEntry("xq_postinputcheck", mode);
}
#endif

#ifndef SIM_OMIT_xq_postcheck
int xq_postcheck(int mode)
{
    return sim_checkEntry("xq_postcheck", mode);
}
#endif

#ifndef SIM_OMIT_xq_isInstalled
int xq_isInstalled(void)
{
    // A scripted answer wins even when it is 0, unlike in the check entries.
    return sim_probeKey("xq_isInstalled", KEY_VELDRA_DRIVERS);
}
#endif
