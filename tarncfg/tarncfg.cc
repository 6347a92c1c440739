/* The process entry point: locale and catalog, the superuser test, the
 * interrupt handler, package detection, the command line, the query, the
 * early ends, and the hand-over to the configuration run. */
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include "i18n.h"
#include "tarncfg.h"

int main(int argc, char **argv)
{
    abort_install_flag = 0;

    if (setlocale(LC_ALL, "") == NULL) {
        const char *current = setlocale(LC_ALL, NULL);
        /* TRANSLATORS: %s is the name of the locale in use. */
        fprintf(stderr, _("Error setting locale. Using current locale = %s.\n"),
                current != NULL ? current : "");
    }
    textdomain(TARN_TEXTDOMAIN);

    if (!is_root_user()) {
        fputs(_("You must be root user to execute this program.\n"), stderr);
        exit(1);
    }
    setsighandler();

    int availModules = cfg_getmodules();
    int mode = cfg_parseline(argc, argv, &availModules);
    /* An interrupt accepted while the plug-ins loaded ends the process here
     * with the signal's status, not with the one that would follow. */
    cfg_interruptPoint();
    if (mode < 0)
        exit(1);

    /* The query answers through the exit status alone. */
    if (qFlag != 0) {
        int configured = cfg_isInstalled(availModules) == 0;
        cfg_interruptPoint(); /* the probe may have read a slow store */
        exit(configured ? 0 : 1);
    }

    if (fFlag != 0 && inputFile != NULL && !cfg_exists(inputFile)) {
        /* TRANSLATORS: %s is the path of the file named with -f. */
        fprintf(stderr, _("%s does not exist.\n"), inputFile);
        exit(10);
    }
    if ((availModules & 0xff) == 0) {
        fputs(_("TARN Component(s) not available. Exiting...\n"), stderr);
        exit(1);
    }
    cfg_run(mode, availModules);
}
