/* The module table: the operation modes and their display names, one row per
 * module with its package, plug-in library, hooks, loader and probe, the
 * function-pointer slots that reach the plug-ins, and the package detection. */
#include <stdio.h>
#include <stdlib.h>

#include "internal.h"

const char *modeName[] = {"Command Line", "Install", "Uninstall", "Upgrade"};

const char *tarn_prereqs[] = {nullptr};
const char *pellam_prereqs[] = {nullptr};
const char *veldra_prereqs[] = {nullptr};

/* The hooks of rows 1 and 2 and row 2's plug-in probe arrive with the loaders. */
/* clang-format off */
CfgModule moduleInfo[] = {
    { "tarn",   "TARNserv",   "/usr/lib/libtarninst.so",    tarncfg_tarn_precheck, tarncfg_tarn_postinputcheck, tarncfg_tarn_postcheck, tarn_getsymbols,   tarn_installed,   tarn_prereqs,   tarn_params   },
    { "pellam", "TARNpellam", "/usr/lib/libtarn_pellam.so", nullptr,               nullptr,                     nullptr,                pellam_getsymbols, pellam_installed, pellam_prereqs, pellam_params },
    { "veldra", "TARNxml",    "/usr/lib/libxqinst.so",      nullptr,               nullptr,                     nullptr,                veldra_getsymbols, veldra_installed, veldra_prereqs, veldra_params },
    { nullptr,  nullptr,      nullptr,                      nullptr,               nullptr,                     nullptr,                nullptr,           nullptr,          nullptr,        nullptr       },
};
/* clang-format on */

TarnInstallFn TARN_install = nullptr;
CfgCheckFn TARN_precheck = nullptr;
TarnPostInputFn TARN_postinputcheck = nullptr;
CfgCheckFn TARN_postcheck = nullptr;
CfgProbeFn TARN_isInstalled = tarn_installed;
PellamInstallFn PELLAM_install = nullptr;
CfgProbeFn PELLAM_isInstalled = pellam_installed;
VeldraInstallFn VELDRA_install = nullptr;
CfgProbeFn VELDRA_isInstalled = veldra_installed;

const char *pkgcmd = "rpm -q ";

/* The package query of one row, as system() reports its status: 0 when the
 * package is installed. Only the query's exit status counts, its output is
 * discarded. The command holds nothing but fixed table texts. */
int cfg_packageQuery(int row)
{
    char package[32];
    char command[1024];

    snprintf(package, sizeof package, "%s",
             moduleInfo[row].package != nullptr ? moduleInfo[row].package : "");
    snprintf(command, sizeof command, "%s %s > /dev/null 2>&1 ", pkgcmd, package);
    int status = system(command);
    cfg_interruptPoint();
    return status;
}

int cfg_getmodules(void)
{
    int mask = 0;

    for (int i = 0; i < CFG_MAX_MODULES && moduleInfo[i].name != nullptr; i++) {
        if (cfg_packageQuery(i) == 0)
            mask |= 1 << i;
    }
    return mask;
}
