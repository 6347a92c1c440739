/* The process entry point: locale and catalog, the superuser test, the
 * interrupt handler, package detection, the command line, the query, the
 * early ends, and the hand-over to the configuration run. */
#include <limits.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "i18n.h"
#include "tarncfg.h"

/* The catalogs lie where the tool was installed with them: TARN_LOCALEDIR
 * is their folder, absolute or relative to the folder of the executable
 * (../share/locale for /usr/sbin/tarncfg), so that any install prefix finds
 * them. Without a way to tell, the platform's default folder stays. */
static void bindCatalog(void)
{
    const char *dir = TARN_LOCALEDIR;
    char exe[PATH_MAX];
    char path[PATH_MAX];

    if (dir[0] != '/') {
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0)
            return;
        exe[n] = '\0';
        char *slash = strrchr(exe, '/');
        if (slash == NULL)
            return;
        *slash = '\0';
        int len = snprintf(path, sizeof path, "%s/%s", exe, dir);
        if (len < 0 || (size_t)len >= sizeof path)
            return;
        dir = path;
    }
    bindtextdomain(TARN_TEXTDOMAIN, dir);
}

int main(int argc, char **argv)
{
    abort_install_flag = 0;

    if (setlocale(LC_ALL, "") == NULL) {
        const char *current = setlocale(LC_ALL, NULL);
        /* TRANSLATORS: %s is the name of the locale in use. */
        fprintf(stderr, _("Error setting locale. Using current locale = %s.\n"),
                current != NULL ? current : "");
    }
    bindCatalog();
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
