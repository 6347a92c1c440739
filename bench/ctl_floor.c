/* The floors of tarnctl's three commands: what any program that answers
 * them on this host must do, and nothing else, in C with no C++ runtime.
 * Built three times (CTL_FLOOR_STATUS, CTL_FLOOR_TEMPLATE, CTL_FLOOR_CHECK);
 * the benchmark holds each tarnctl command against its floor.
 *
 *   status:   the three package queries with each package's version (the
 *             same commands, read through popen()), for each installed
 *             module a child that loads its plug-in and asks its
 *             configured-state probe, its output read through a pipe, as
 *             the tool's query asks it; the three services' init scripts
 *             asked for their status; the store loaded;
 *   template: the three package queries, the three plug-ins loaded in the
 *             process, each module's probe asked once, and the store
 *             loaded for the values that prefill the form;
 *   check:    the same, and the filled-in form (argv[1]) read whole. */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "confstore.h"

typedef int (*ProbeFn)(void);

/* The module rows as the tool has them: package, plug-in and probe; a
 * module without a probe in its plug-in is asked through the store. */
static const struct {
    const char *query;
    const char *versionQuery;
    const char *plugin;
    const char *probe;
    const char *storeKey;
} rows[] = {
    {"rpm -q  TARNserv > /dev/null 2>&1 ",
     "rpm -q --qf '%{VERSION}-%{RELEASE}\\n' TARNserv 2>/dev/null", "/usr/lib/libtarninst.so",
     "tarn_isInstalled", NULL},
    {"rpm -q  TARNpellam > /dev/null 2>&1 ",
     "rpm -q --qf '%{VERSION}-%{RELEASE}\\n' TARNpellam 2>/dev/null", "/usr/lib/libtarn_pellam.so",
     NULL, "ktl.pellam.base-name"},
    {"rpm -q  TARNxml > /dev/null 2>&1 ",
     "rpm -q --qf '%{VERSION}-%{RELEASE}\\n' TARNxml 2>/dev/null", "/usr/lib/libxqinst.so",
     "xq_isInstalled", NULL},
};

#ifdef CTL_FLOOR_STATUS
static const char *const serviceQueries[] = {
    "/etc/rc.d/init.d/slpuasa status >/dev/null 2>&1",
    "/etc/rc.d/init.d/tarn_pellamcd status >/dev/null 2>&1",
    "/etc/rc.d/init.d/nscd status >/dev/null 2>&1",
};

/* The package's version through popen(), as status reads it; 1 when
 * the package is installed. */
static int versionOf(size_t row)
{
    fflush(NULL);
    FILE *fp = popen(rows[row].versionQuery, "r");
    if (fp == NULL)
        return 0;
    char line[256];
    while (fgets(line, sizeof line, fp) != NULL)
        continue;
    return pclose(fp) == 0;
}
#endif
#define ROWS (sizeof rows / sizeof rows[0])

static int ask(size_t row)
{
    void *lib = dlopen(rows[row].plugin, RTLD_LAZY);
    if (lib == NULL)
        return -1;
    if (rows[row].probe != NULL) {
        ProbeFn probe;
        void *sym = dlsym(lib, rows[row].probe);
        if (sym == NULL)
            return -1;
        memcpy(&probe, &sym, sizeof probe);
        return probe();
    }
    char value[6144];
    return UpdateConfig() && GetParam(rows[row].storeKey, value, sizeof value) > 0;
}

#ifdef CTL_FLOOR_STATUS
static int askInChild(size_t row)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    fflush(NULL);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        exit(ask(row) > 0 ? 0 : 1);
    }
    close(fds[1]);
    char buf[4096];
    while (read(fds[0], buf, sizeof buf) > 0)
        continue;
    close(fds[0]);
    int status;
    if (pid < 0 || waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) == 0 : -1;
}
#endif

int main(int argc, char **argv)
{
    int installed[ROWS];
#ifdef CTL_FLOOR_STATUS
    (void)argc;
    (void)argv;
    for (size_t i = 0; i < ROWS; i++) {
        installed[i] = versionOf(i);
        printf("%zu %d\n", i, installed[i] ? askInChild(i) : -1);
    }
    for (size_t i = 0; i < sizeof serviceQueries / sizeof serviceQueries[0]; i++)
        printf("service %zu %d\n", i, system(serviceQueries[i]));
    UpdateConfig();
#else
    for (size_t i = 0; i < ROWS; i++)
        installed[i] = system(rows[i].query) == 0;
    for (size_t i = 0; i < ROWS; i++)
        if (installed[i])
            printf("%zu %d\n", i, ask(i));
    UpdateConfig();
    char value[6144];
    GetParam("ktl.base.tree-name", value, sizeof value);
#ifdef CTL_FLOOR_CHECK
    if (argc < 2)
        return 2;
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 2;
    char buf[6144];
    while (read(fd, buf, sizeof buf) > 0)
        continue;
    close(fd);
#else
    (void)argc;
    (void)argv;
#endif
#endif
    return 0;
}
