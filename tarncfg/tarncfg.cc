/* The process entry point: the standard descriptors and the hidden -k value,
 * locale and catalog, the superuser test, the interrupt handler, package
 * detection, the command line, the query, the early ends, the host's run
 * lock, and the hand-over to the configuration run. */
#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "audit.h"
#include "cmdline.h"
#include "formcopy.h"
#include "i18n.h"
#include "interrupt.h"
#include "modules.h"
#include "run.h"
#include "runlock.h"
#include "runservices.h"

/* Descriptors 0, 1 and 2 that the caller left closed are opened on
 * /dev/null, before the tool makes a descriptor of its own: otherwise the
 * interrupt pipe or a file would take their place, and reads of the input
 * or messages would go to it. A closed input then reads as its end. */
static void openStandardStreams(void)
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        /* nothing can be reported without the streams */
        if (opened != fd)
            exit(1);
    }
}

int main(int argc, char **argv)
{
    abort_install_flag = 0;
    openStandardStreams();
    /* the -k value leaves the process listing before the first child runs */
    cfg_hidePassword(argc, argv);

    if (setlocale(LC_ALL, "") == nullptr) {
        const char *current = setlocale(LC_ALL, nullptr);
        /* TRANSLATORS: %s is the name of the locale in use. */
        fprintf(stderr, _("Error setting locale. Using current locale = %s.\n"),
                current != nullptr ? current : "");
    }
    textdomain(TARN_TEXTDOMAIN);

    if (!is_root_user()) {
        fputs(_("You must be root user to execute this program.\n"), stderr);
        exit(1);
    }
    /* a lock handed down is kept from every command started from here on */
    cfg_adoptRunLock();
    cfg_setInterruptAction(cfg_restartOnInterrupt);
    setsighandler();

    int availModules = cfg_getmodules();
    int mode = cfg_parseline(argc, argv, &availModules);
    /* every run of an operation leaves its record, a query or a usage error none */
    if (mode > 0 && qFlag == 0)
        cfg_auditBegin(mode, availModules);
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

    if (fFlag != 0 && inputFile != nullptr && !cfg_exists(inputFile)) {
        /* TRANSLATORS: %s is the path of the file named with -f. */
        fprintf(stderr, _("%s does not exist.\n"), inputFile);
        exit(10);
    }
    if (fFlag != 0 && inputFile != nullptr && cfg_formTooLarge(inputFile)) {
        fprintf(stderr,
                /* TRANSLATORS: %s is the path of the file named with -f, %ld the
                   largest size that such a file may have, in bytes. */
                _("%s is larger than %ld bytes: no parameter file is that large. Nothing "
                  "was done.\n"),
                inputFile, CFG_FORM_MAX_SIZE);
        exit(1);
    }
    if ((availModules & CFG_ALL_MODULES) == 0) {
        fputs(_("TARN Component(s) not available. Exiting...\n"), stderr);
        exit(1);
    }
    /* one run of an operation at a time on the host, to the end of this one */
    if (cfg_takeRunLock() != 0)
        exit(1);
    cfg_run(mode, availModules);
}
