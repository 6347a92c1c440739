/* The host's preferred-server setting in the configuration store, set or
 * dropped after an account operation or a server removal, each with its
 * warning: a failure here never ends the run. */
#include <stdio.h>

#include "confstore.h"
#include "i18n.h"
#include "moduleapi.h"
#include "storekeys.h"

int cfg_setPreferredServer(const char *server)
{
    /* the store counts success as non-zero */
    if (SetParam(KEY_PREFERRED_SERVER, server) != 0)
        return 0;
    /* TRANSLATORS: %s is a host name. */
    fprintf(stderr, _("Unable to set the Preferred Server to %s.\n"), server);
    return -1;
}

int cfg_dropPreferredServer(void)
{
    if (SetParamToDefault(KEY_PREFERRED_SERVER) != 0)
        return 0;
    fputs(_("Warning: Unable to remove the Preferred Server setting.\n"), stderr);
    return -1;
}
