/* The module table: the operation modes and their display names, one row per
 * module with its package, plug-in library, hooks, loader and probe, the
 * function-pointer slots that reach the plug-ins, and the package detection. */
#include <stdio.h>
#include <stdlib.h>

#include "i18n.h"
#include "modules.h"
#include "shell.h"

/* The names stay untranslated here, as the plug-ins read them; the tool's
 * messages and the parameter file's headers look them up. */
const char *modeName[] = {
    /* TRANSLATORS: the names of the operations, as nouns: they fill the headers
       of the parameter file and the message of a failed operation. */
    N_("Command Line"),
    N_("Install"),
    N_("Uninstall"),
    N_("Upgrade"),
};

/* The modes as the command lines name them, without the dashes: the words
 * of what programs read (the audit record, tarnctl's JSON), never
 * translated. */
static const char *const modeWords[] = {"none", "install", "uninstall", "upgrade"};

const char *cfg_modeWord(int mode)
{
    if (mode < CFG_CMDLINE || mode > CFG_UPGRADE)
        return modeWords[CFG_CMDLINE];
    return modeWords[mode];
}

const char *tarn_prereqs[] = {nullptr};
const char *pellam_prereqs[] = {nullptr};
const char *veldra_prereqs[] = {nullptr};

/* The hooks of rows 1 and 2 and row 2's plug-in probe arrive with the loaders.
 * The table and the slots below make the tool's only calls in a circle, five
 * between four objects (scripts/callgraph.py counts them): the rows point at
 * the loaders (loaders.cc), the probes (probes.cc) and the server's hooks
 * (mod_tarn/tarn_hooks.cc), which in turn fill or call the slots and read the
 * rows: modules -> loaders -> modules, modules -> probes -> modules,
 * modules -> tarn_hooks -> modules, and probes -> modules -> loaders ->
 * probes and probes -> modules -> tarn_hooks -> probes, because the loaders
 * and the server's hooks call the built-in probes. */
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
    return cfg_shell(command);
}

int cfg_getmodules(void)
{
    int mask = 0;

    for (int i = 0; i < cfg_moduleRows(); i++) {
        if (cfg_packageQuery(i) == 0)
            mask |= 1 << i;
    }
    return mask;
}

int cfg_moduleRows(void)
{
    int n = 0;
    while (n < CFG_MAX_MODULES && moduleInfo[n].name != nullptr)
        n++;
    return n;
}
