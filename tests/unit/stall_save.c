/* Preloaded into tarnconf by the store's tests: the flush of a save's
 * temporary file (".tarn.conf.*") tells the test through the descriptor
 * named by TARN_STALL_FD and then never returns, so that the test can kill
 * the save at the point where its copy is complete but not yet in place. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int fsync(int fd)
{
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    const char *tell = getenv("TARN_STALL_FD");
    if (n > 0 && tell != NULL) {
        target[n] = '\0';
        if (strstr(target, "/.tarn.conf.") != NULL) {
            if (write(atoi(tell), "s", 1) == 1)
                for (;;)
                    pause();
        }
    }
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    return real(fd);
}
