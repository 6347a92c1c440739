/* Preloaded into a process to report what it cost: at exit it appends one
 * line "self USER SYS MAXRSS children USER SYS MAXRSS" (seconds, KiB) to
 * the file named by TARN_RUSAGE_FILE, for the benchmark script's ratios.
 * Only the program named by TARN_RUSAGE_COMMAND reports, not the children
 * that inherit the preload. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

static double seconds(struct timeval tv)
{
    return (double)tv.tv_sec + (double)tv.tv_usec / 1e6;
}

__attribute__((destructor)) static void report_rusage(void)
{
    const char *path = getenv("TARN_RUSAGE_FILE");
    const char *command = getenv("TARN_RUSAGE_COMMAND");
    if (path == NULL || *path == '\0' || command == NULL ||
        strcmp(program_invocation_short_name, command) != 0)
        return;
    struct rusage self, children;
    if (getrusage(RUSAGE_SELF, &self) != 0 || getrusage(RUSAGE_CHILDREN, &children) != 0)
        return;
    char line[256];
    int n = snprintf(line, sizeof line, "self %.6f %.6f %ld children %.6f %.6f %ld\n",
                     seconds(self.ru_utime), seconds(self.ru_stime), self.ru_maxrss,
                     seconds(children.ru_utime), seconds(children.ru_stime), children.ru_maxrss);
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (n > 0 && write(fd, line, (size_t)n) < 0) {
        /* nothing to be done: the figure is missing and the script says so */
    }
    close(fd);
}
