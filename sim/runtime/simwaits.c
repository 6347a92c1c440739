/* libsimwaits.so: preloaded into the simulated host's processes. In the tool
 * (or any process whose environment holds TARNSIM_FAKE_WAITS=1) the sleep
 * calls return at once and append "wait N" to the trace, N being the seconds
 * asked for; everywhere else they pass through to the real functions. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "simpaths.h"

#define TOOL_PATH "/usr/sbin/tarncfg"

/* -1: not yet known, 0: no, 1: the process is the tool */
static int isTool = -1;

static int faking(void)
{
    const char *env = getenv("TARNSIM_FAKE_WAITS");
    if (env != NULL && strcmp(env, "1") == 0)
        return 1;
    if (isTool < 0) {
        char exe[sizeof TOOL_PATH + 1];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
        isTool = n == (ssize_t)(sizeof TOOL_PATH - 1) && memcmp(exe, TOOL_PATH, (size_t)n) == 0;
    }
    return isTool;
}

/* One write with O_APPEND, so lines of concurrent writers never mix. */
static void record_wait(time_t sec, long nsec)
{
    char line[64];
    int len;
    if (sec < 0 || (sec == 0 && nsec <= 0)) {
        sec = 0;
        nsec = 0;
    }
    if (nsec == 0) {
        len = snprintf(line, sizeof line, "wait %lld\n", (long long)sec);
    } else {
        char frac[16];
        snprintf(frac, sizeof frac, "%09ld", nsec);
        for (int i = 8; i > 0 && frac[i] == '0'; i--)
            frac[i] = '\0';
        len = snprintf(line, sizeof line, "wait %lld.%s\n", (long long)sec, frac);
    }
    int saved = errno;
    int fd = open(SIM_TRACE, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, line, (size_t)len) < 0) {
            /* the trace is best effort; the caller's wait still succeeds */
        }
        close(fd);
    }
    errno = saved;
}

static void *next_symbol(const char *name)
{
    return dlsym(RTLD_NEXT, name);
}

unsigned int sleep(unsigned int seconds)
{
    if (faking()) {
        record_wait((time_t)seconds, 0);
        return 0;
    }
    unsigned int (*real)(unsigned int) = (unsigned int (*)(unsigned int))next_symbol("sleep");
    if (real == NULL)
        return seconds;
    return real(seconds);
}

int usleep(useconds_t usec)
{
    if (faking()) {
        record_wait((time_t)(usec / 1000000), (long)(usec % 1000000) * 1000);
        return 0;
    }
    int (*real)(useconds_t) = (int (*)(useconds_t))next_symbol("usleep");
    if (real == NULL) {
        errno = ENOSYS;
        return -1;
    }
    return real(usec);
}

int nanosleep(const struct timespec *req, struct timespec *rem)
{
    if (faking()) {
        if (req == NULL || req->tv_nsec < 0 || req->tv_nsec >= 1000000000L) {
            errno = req == NULL ? EFAULT : EINVAL;
            return -1;
        }
        record_wait(req->tv_sec, req->tv_nsec);
        return 0;
    }
    int (*real)(const struct timespec *, struct timespec *) =
        (int (*)(const struct timespec *, struct timespec *))next_symbol("nanosleep");
    if (real == NULL) {
        errno = ENOSYS;
        return -1;
    }
    return real(req, rem);
}

/* Unlike the others this one reports failure through its result. An
 * absolute deadline is turned into the time that was still to go. */
int clock_nanosleep(clockid_t clock, int flags, const struct timespec *req, struct timespec *rem)
{
    if (faking()) {
        if (req == NULL)
            return EFAULT;
        if (req->tv_nsec < 0 || req->tv_nsec >= 1000000000L)
            return EINVAL;
        time_t sec = req->tv_sec;
        long nsec = req->tv_nsec;
        if (flags & TIMER_ABSTIME) {
            struct timespec now;
            if (clock_gettime(clock, &now) != 0)
                return EINVAL;
            sec -= now.tv_sec;
            nsec -= now.tv_nsec;
            if (nsec < 0) {
                nsec += 1000000000L;
                sec--;
            }
        }
        record_wait(sec, nsec);
        return 0;
    }
    int (*real)(clockid_t, int, const struct timespec *, struct timespec *) = (int (*)(
        clockid_t, int, const struct timespec *, struct timespec *))next_symbol("clock_nanosleep");
    if (real == NULL)
        return ENOSYS;
    return real(clock, flags, req, rem);
}
