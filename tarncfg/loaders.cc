/* Loading of the module plug-ins: each loader opens its library (full path,
 * then bare name), looks its entry points up by name into the slots and the
 * module row, and reports a library that cannot be opened or lacks an entry. */
#include <dlfcn.h>
#include <stdio.h>

#include "i18n.h"
#include "tarncfg.h"

/* Opens the library at path, falling back to its bare name in the loader's
 * search path. On failure prints the open error, with the loader's own text
 * when showReason is set, and returns null. */
static void *openLibrary(const char *path, const char *bareName, int showReason)
{
    void *lib = dlopen(path, RTLD_LAZY);
    if (lib == NULL)
        lib = dlopen(bareName, RTLD_LAZY);
    if (lib != NULL)
        return lib;

    const char *reason = dlerror();
    /* TRANSLATORS: %s is the library's path. */
    fprintf(stderr, _("Error opening shared object %s.\n"), path);
    if (showReason && reason != NULL)
        fputs(reason, stderr);
    return NULL;
}

/* Looks one entry up; a missing one is noted in *missing and gives null. */
static void *entry(void *lib, const char *name, int *missing)
{
    void *sym = dlsym(lib, name);
    if (sym == NULL)
        *missing = 1;
    return sym;
}

extern "C" {

int tarn_getsymbols(void)
{
    CfgModule *row = &moduleInfo[MOD_TARN];
    void *lib = openLibrary(row->libPath, "libtarninst.so", 0);
    if (lib == NULL)
        return 0;

    int missing = 0;
    TARN_install = (TarnInstallFn)entry(lib, "tarn_install", &missing);
    TARN_precheck = (CfgCheckFn)entry(lib, "tarn_precheck", &missing);
    TARN_postinputcheck = (TarnPostInputFn)entry(lib, "tarn_postinputcheck", &missing);
    TARN_postcheck = (CfgCheckFn)entry(lib, "tarn_postcheck", &missing);
    TARN_isInstalled = (CfgProbeFn)entry(lib, "tarn_isInstalled", &missing);
    row->isInstalled = TARN_isInstalled;
    /* Other modules ask the server's state through this slot whether or
     * not the server module loaded, so it must stay callable. */
    if (TARN_isInstalled == NULL) {
        TARN_isInstalled = tarn_installed;
        row->isInstalled = tarn_installed;
    }

    if (missing) {
        fputs(_("Unable to get required symbols from TARN library.\n"), stderr);
        return 0;
    }
    return 1;
}

int pellam_getsymbols(void)
{
    CfgModule *row = &moduleInfo[MOD_PELLAM];
    void *lib = openLibrary(row->libPath, "libtarn_pellam.so", 1);
    if (lib == NULL)
        return 0;

    int missing = 0;
    PELLAM_install = (PellamInstallFn)entry(lib, "pellam_sso_install", &missing);
    row->precheck = (int (*)(CfgMode))entry(lib, "pellam_precheck", &missing);
    row->postinputcheck = (int (*)(CfgMode))entry(lib, "pellam_postinputcheck", &missing);
    row->postcheck = (int (*)(CfgMode))entry(lib, "pellam_postcheck", &missing);

    if (missing) {
        fputs(_("Unable to get required symbols from PELLAM library\n"), stderr);
        return 0;
    }
    return 1;
}

int veldra_getsymbols(void)
{
    CfgModule *row = &moduleInfo[MOD_VELDRA];
    void *lib = openLibrary(row->libPath, "libxqinst.so", 1);
    if (lib == NULL)
        return 0;

    int missing = 0;
    VELDRA_install = (VeldraInstallFn)entry(lib, "xq_install", &missing);
    row->precheck = (int (*)(CfgMode))entry(lib, "xq_precheck", &missing);
    row->postinputcheck = (int (*)(CfgMode))entry(lib, "xq_postinputcheck", &missing);
    row->postcheck = (int (*)(CfgMode))entry(lib, "xq_postcheck", &missing);
    /* A missing probe leaves the row's field null: the module then drops out
     * of the mask, and nothing asks a module outside the mask. */
    row->isInstalled = (CfgProbeFn)entry(lib, "xq_isInstalled", &missing);

    if (missing) {
        fputs(_("Unable to get required symbols from VELDRA library.\n"), stderr);
        return 0;
    }
    return 1;
}

/* Loads the plug-in of every module in mask; a module whose plug-in does not
 * load drops out of the mask. */
int cfg_getsymbols(int mask)
{
    for (int i = 0; i < CFG_MAX_MODULES && moduleInfo[i].name != NULL; i++) {
        if (!(mask & (1 << i)) || moduleInfo[i].getsymbols == NULL)
            continue;
        if (moduleInfo[i].getsymbols() == 0)
            mask &= ~(1 << i);
    }
    return mask;
}
}
