/* waitprobe: asks for one wait through the named sleep function. The tests
 * of the simulated host run it to see whether the wait recorder fakes or
 * passes the wait through in a process built like the tool (sanitized in a
 * sanitizer build). */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fputs(
            "usage: waitprobe sleep|usleep|nanosleep|clock_nanosleep|clock_nanosleep_abs SECONDS\n",
            stderr);
        return 2;
    }
    const char *fn = argv[1];
    double seconds = strtod(argv[2], nullptr);
    struct timespec ts;
    ts.tv_sec = (time_t)seconds;
    ts.tv_nsec = (long)((seconds - (double)ts.tv_sec) * 1e9 + 0.5);
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec++;
        ts.tv_nsec -= 1000000000L;
    }
    int rc;
    if (strcmp(fn, "sleep") == 0) {
        rc = (int)sleep((unsigned)ts.tv_sec);
    } else if (strcmp(fn, "usleep") == 0) {
        rc = usleep((useconds_t)(ts.tv_sec * 1000000 + ts.tv_nsec / 1000));
    } else if (strcmp(fn, "nanosleep") == 0) {
        rc = nanosleep(&ts, nullptr);
    } else if (strcmp(fn, "clock_nanosleep") == 0) {
        rc = clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
    } else if (strcmp(fn, "clock_nanosleep_abs") == 0) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        ts.tv_sec += now.tv_sec;
        ts.tv_nsec += now.tv_nsec;
        if (ts.tv_nsec >= 1000000000L) {
            ts.tv_sec++;
            ts.tv_nsec -= 1000000000L;
        }
        rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    } else {
        fprintf(stderr, "waitprobe: unknown function %s\n", fn);
        return 2;
    }
    if (rc != 0) {
        fprintf(stderr, "waitprobe: %s returned %d (%s)\n", fn, rc, strerror(errno));
        return 1;
    }
    return 0;
}
