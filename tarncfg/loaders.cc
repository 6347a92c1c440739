/* Loading of the module plug-ins: one loader walks a table per plug-in that
 * names each entry point and the slot it goes to; it opens the library (full
 * path, then bare name), fills the slots, and reports a library that cannot
 * be opened or lacks an entry. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "i18n.h"
#include "modules.h"
#include "tarncfg.h"

/* One entry point and the function-pointer object it is stored in. */
typedef struct PluginEntry {
    const char *name;
    void *slot;
} PluginEntry;

typedef struct Plugin {
    int module;             /* row of moduleInfo */
    int showReason;         /* print the dynamic loader's text after an open error */
    const char *missingMsg; /* printed when an entry is missing */
    const PluginEntry *entries;
} Plugin;

/* dlsym hands out a data pointer; POSIX guarantees that it holds a function
 * pointer of any type unchanged. */
static_assert(sizeof(void *) == sizeof(CfgCheckFn), "function pointers fit a data pointer");

/* Entries in lookup order. A name listed twice is stored in both slots. */
/* clang-format off */
static const PluginEntry tarnEntries[] = {
    { "tarn_install",        &TARN_install                     },
    { "tarn_precheck",       &TARN_precheck                    },
    { "tarn_postinputcheck", &TARN_postinputcheck              },
    { "tarn_postcheck",      &TARN_postcheck                   },
    { "tarn_isInstalled",    &TARN_isInstalled                 },
    { "tarn_isInstalled",    &moduleInfo[MOD_TARN].isInstalled },
    { nullptr,               nullptr                           },
};

static const PluginEntry pellamEntries[] = {
    { "pellam_sso_install",    &PELLAM_install                        },
    { "pellam_precheck",       &moduleInfo[MOD_PELLAM].precheck       },
    { "pellam_postinputcheck", &moduleInfo[MOD_PELLAM].postinputcheck },
    { "pellam_postcheck",      &moduleInfo[MOD_PELLAM].postcheck      },
    { nullptr,                 nullptr                                },
};

/* A missing probe leaves the row's field null: the module then drops out of
 * the mask, and nothing asks a module outside the mask. */
static const PluginEntry veldraEntries[] = {
    { "xq_install",        &VELDRA_install                        },
    { "xq_precheck",       &moduleInfo[MOD_VELDRA].precheck       },
    { "xq_postinputcheck", &moduleInfo[MOD_VELDRA].postinputcheck },
    { "xq_postcheck",      &moduleInfo[MOD_VELDRA].postcheck      },
    { "xq_isInstalled",    &moduleInfo[MOD_VELDRA].isInstalled    },
    { nullptr,             nullptr                                },
};

static const Plugin tarnPlugin   = { MOD_TARN,   0, N_("Unable to get required symbols from TARN library.\n"),   tarnEntries   };
static const Plugin pellamPlugin = { MOD_PELLAM, 1, N_("Unable to get required symbols from PELLAM library\n"),  pellamEntries };
static const Plugin veldraPlugin = { MOD_VELDRA, 1, N_("Unable to get required symbols from VELDRA library.\n"), veldraEntries };
/* clang-format on */

/* Opens the library at path, falling back to its bare name (the part after
 * the last slash) in the loader's search path. On failure prints the open
 * error, with the loader's own text when showReason is set, and returns
 * null. */
static void *openLibrary(const char *path, int showReason)
{
    void *lib = dlopen(path, RTLD_LAZY);
    const char *slash = strrchr(path, '/');
    if (lib == nullptr && slash != nullptr)
        lib = dlopen(slash + 1, RTLD_LAZY);
    if (lib != nullptr)
        return lib;

    const char *reason = dlerror();
    /* TRANSLATORS: %s is the library's path. */
    fprintf(stderr, _("Error opening shared object %s.\n"), path);
    if (showReason && reason != nullptr)
        fputs(reason, stderr);
    return nullptr;
}

/* Opens the plug-in and stores every entry in its slot at once, null for a
 * missing one. Returns 1 when all were found, else 0. The library is never
 * closed. */
static int loadPlugin(const Plugin *plugin)
{
    void *lib = openLibrary(moduleInfo[plugin->module].libPath, plugin->showReason);
    if (lib == nullptr)
        return 0;

    int missing = 0;
    for (const PluginEntry *e = plugin->entries; e->name != nullptr; e++) {
        void *sym = dlsym(lib, e->name);
        if (sym == nullptr)
            missing = 1;
        memcpy(e->slot, &sym, sizeof sym);
    }
    if (missing) {
        fputs(_(plugin->missingMsg), stderr);
        return 0;
    }
    return 1;
}

int tarn_getsymbols(void)
{
    int loaded = loadPlugin(&tarnPlugin);

    /* Other modules ask the server's state through this slot whether or not
     * the server module loaded, so it must stay callable. */
    if (TARN_isInstalled == nullptr)
        TARN_isInstalled = tarn_installed;
    if (moduleInfo[MOD_TARN].isInstalled == nullptr)
        moduleInfo[MOD_TARN].isInstalled = tarn_installed;
    return loaded;
}

int pellam_getsymbols(void)
{
    return loadPlugin(&pellamPlugin);
}

int veldra_getsymbols(void)
{
    return loadPlugin(&veldraPlugin);
}

/* Loads the plug-in of every module in mask; a module whose plug-in does not
 * load drops out of the mask. */
int cfg_getsymbols(int mask)
{
    for (int i = 0; i < cfg_moduleRows(); i++) {
        if (!(mask & (1 << i)) || moduleInfo[i].getsymbols == nullptr)
            continue;
        if (moduleInfo[i].getsymbols() == 0)
            mask &= ~(1 << i);
    }
    return mask;
}
