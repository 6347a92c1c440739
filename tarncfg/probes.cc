/* The built-in configured-state probes over the configuration store, the
 * tree-name probe and reset, and the query of one module's configured state. */
#include <glob.h>
#include <stdio.h>
#include <string.h>

#include "confstore.h"
#include "moduleapi.h"
#include "modules.h"
#include "probes.h"
#include "storekeys.h"

#define PROBE_VALUE_SIZE 6144
#define DIBDIR_SIZE 256
#define DB_SUFFIX "/*.tarn"

/* 1 when the freshly loaded store holds a non-empty value for key. The store
 * counts success as non-zero and delivers a value only above 0. */
static int storeHasValue(const char *key)
{
    char value[PROBE_VALUE_SIZE];

    if (UpdateConfig() == 0)
        return 0;
    if (GetParam(key, value, sizeof value) > 0 && value[0] != '\0')
        return 1;
    return 0;
}

int tarn_installed(void)
{
    return storeHasValue(KEY_SERVER_CONTEXT);
}

int pellam_installed(void)
{
    return storeHasValue(KEY_PELLAM_BASE);
}

int treeNameExists(void)
{
    return storeHasValue(KEY_TREE_NAME);
}

/* Configured when the server's database folder holds a file ending in .tarn. */
int veldra_installed(void)
{
    char dibdir[DIBDIR_SIZE];
    char pattern[DIBDIR_SIZE - 1 + sizeof DB_SUFFIX];

    if (GetParam(KEY_DIBDIR, dibdir, sizeof dibdir) <= 0)
        return 0;
    snprintf(pattern, sizeof pattern, "%s" DB_SUFFIX, dibdir);

    glob_t found;
    memset(&found, 0, sizeof found);
    int result = glob(pattern, GLOB_ERR, nullptr, &found);
    globfree(&found);
    return result == 0 ? 1 : 0;
}

int resetTreeName(void)
{
    if (UpdateConfig() == 0)
        return -1;
    if (SetParamToDefault(KEY_TREE_NAME) == 0)
        return -1;
    if (SaveConfig(0) == 0)
        return -1;
    return 0;
}

int cfg_resetUnusedTreeName(void)
{
    if (cfg_pellamConfigured() != 0 || cfg_tarnConfigured() != 0)
        return 1;
    return resetTreeName();
}

/* 0 when the module named with -q is configured (any non-zero probe answer),
 * -1 otherwise. An empty mask means its plug-in did not load. */
int cfg_isInstalled(int mask)
{
    if ((mask & CFG_ALL_MODULES) == 0)
        return -1;

    CfgProbeFn probe = nullptr;
    switch (modNum) {
    case MOD_TARN:
        probe = moduleInfo[MOD_TARN].isInstalled;
        break;
    case MOD_PELLAM:
        probe = PELLAM_isInstalled;
        break;
    case MOD_VELDRA:
        probe = moduleInfo[MOD_VELDRA].isInstalled;
        break;
    default:
        break;
    }
    if (probe != nullptr && probe() != 0)
        return 0;
    return -1;
}

/* What the probe slots answer. A slot that a plug-in emptied through its
 * exported name is answered by the built-in probe, so an empty slot never
 * passes for "not configured". */
int cfg_tarnConfigured(void)
{
    return TARN_isInstalled != nullptr ? TARN_isInstalled() : tarn_installed();
}

int cfg_pellamConfigured(void)
{
    return PELLAM_isInstalled != nullptr ? PELLAM_isInstalled() : pellam_installed();
}

int cfg_veldraConfigured(void)
{
    return VELDRA_isInstalled != nullptr ? VELDRA_isInstalled() : veldra_installed();
}
