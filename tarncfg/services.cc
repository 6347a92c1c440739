/* The services that the tool checks, starts and stops, the daemon-running
 * check over the process listing, the start and stop sequences, and the small
 * host tests (superuser, file existence). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "i18n.h"
#include "services.h"
#include "shell.h"

/* clang-format off */
const CfgService cfg_services[] = {
    { "slpuasa",       "/etc/rc.d/init.d/slpuasa start >/dev/null 2>&1",       "/etc/rc.d/init.d/slpuasa stop >/dev/null 2>&1 " },
    { "tarn_pellamcd", "/etc/rc.d/init.d/tarn_pellamcd start >/dev/null 2>&1", nullptr },
    { "nscd",          "/etc/rc.d/init.d/nscd start >/dev/null 2>&1",          nullptr },
    { nullptr,         nullptr,                                                nullptr },
};
/* clang-format on */

/* The name goes into a shell command line: only plain daemon names pass. */
static int isPlainName(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    for (const char *p = name; *p != '\0'; p++) {
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
              *p == '_' || *p == '-' || *p == '.'))
            return 0;
    }
    return 1;
}

static const CfgService *serviceRow(int svc)
{
    int count = 0;
    while (cfg_services[count].name != nullptr)
        count++;
    if (svc < 0 || svc >= count)
        return nullptr;
    return &cfg_services[svc];
}

/* The start or stop sequence of one service: the announcement, the command,
 * then "Done." or the error line. Returns the command's status, or -1 for a
 * service or command that the table does not have. */
static int runServiceCommand(int svc, int stop)
{
    const CfgService *row = serviceRow(svc);
    const char *command = row == nullptr ? nullptr : stop ? row->stopCmd : row->startCmd;
    if (command == nullptr)
        return -1;

    /* TRANSLATORS: %s is the service's name. "Done." or an error follows on the
       same line, after the trailing blank. */
    fprintf(stderr, stop ? _("Stopping the service '%s'... ") : _("Starting the service '%s'... "),
            row->name);
    int status = cfg_shell(command);
    if (status != 0)
        fprintf(stderr,
                /* TRANSLATORS: %s is the service's name. */
                stop ? _("Error: Cannot stop '%s', stop manually.\n")
                     : _("Error: Cannot start '%s', start manually.\n"),
                row->name);
    else
        fputs(_("Done.\n"), stderr);
    return status;
}

int is_root_user(void)
{
    return getuid() == 0 ? 1 : 0;
}

/* 0 exactly when a listing line holds the name and not the word grep. */
int cfg_checkd(const char *name)
{
    char command[1024];

    if (!isPlainName(name))
        return -1;
    int n = snprintf(command, sizeof command, "%s %s %s", "ps auxw | grep ", name,
                     " | grep -q -v grep");
    if (n < 0 || (size_t)n >= sizeof command)
        return -1;
    return cfg_shell(command);
}

int cfg_exists(const char *path)
{
    struct stat st;
    if (path == nullptr)
        return 0;
    return stat(path, &st) == 0 ? 1 : 0;
}

int cfg_startService(int svc)
{
    return runServiceCommand(svc, 0);
}

int cfg_stopService(int svc)
{
    return runServiceCommand(svc, 1);
}
