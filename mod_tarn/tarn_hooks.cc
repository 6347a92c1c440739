/* The server module's three hooks: they wrap the plug-in's checks, switch the
 * database-directory row off on a host whose server is configured, and tidy
 * the preferred-server setting after the server was removed. */
#include <stdio.h>
#include <string.h>

#include "confstore.h"
#include "moduleapi.h"
#include "paramlabels.h"
#include "storekeys.h"
#include "tarncfg.h"

#define PREFERRED_SERVER_SIZE 3072

int tarncfg_tarn_precheck(int mode)
{
    if (TARN_precheck == nullptr || TARN_precheck(mode) != 0)
        return -1;
    return tarncfg_tarn_ownPrecheck(mode);
}

int tarncfg_tarn_ownPrecheck(int mode)
{
    int i;

    (void)mode;
    if (cfg_tarnConfigured() == 0)
        return 0;
    /* A configured server keeps its database where it is: the row is neither
     * asked, nor prefilled, nor checked for the rest of the process. The label
     * must match whole, so a longer or shorter label is left alone. */
    for (i = 0; i < CFG_PARAM_ROWS && tarn_params[i].label != nullptr; i++)
        if (strcmp(tarn_params[i].label, LABEL_DB_FILES_DIR) == 0)
            tarn_params[i].modes = 0;
    return 0;
}

int tarncfg_tarn_postinputcheck(int mode)
{
    if (TARN_postinputcheck == nullptr)
        return -1;
    return TARN_postinputcheck(mode, dbFilesDir);
}

/* With the server gone, the account module (if it stays) is pointed at the
 * server named for it; otherwise the host's setting is removed. */
static void movePreferredServer(void)
{
    char current[PREFERRED_SERVER_SIZE];

    if (GetParam(KEY_PREFERRED_SERVER, current, PREFERRED_SERVER_SIZE) <= 0)
        return;
    if (preferredServer != nullptr && cfg_pellamConfigured() != 0)
        cfg_setPreferredServer(preferredServer);
    else
        cfg_dropPreferredServer();
    SaveConfig(0);
}

int tarncfg_tarn_postcheck(int mode)
{
    if (mode == CFG_UNINSTALL && cfg_tarnConfigured() == 0)
        movePreferredServer();
    if (TARN_postcheck == nullptr)
        return -1;
    return TARN_postcheck(mode);
}
