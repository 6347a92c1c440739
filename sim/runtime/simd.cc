/* simd: the stand-in daemon of the simulated host's services. Run as a
 * service's name with no arguments it waits until it is killed; the init
 * scripts use its start, stop and status forms to run it detached under that
 * name, so that the process listing shows a line holding the name. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "simpaths.h"

static const char simdPath[] = SIM_SIMD;

static int read_pid(const char *pidFile, pid_t *pid)
{
    FILE *f = fopen(pidFile, "re");
    if (f == nullptr)
        return 0;
    long value = 0;
    int ok = fscanf(f, "%ld", &value) == 1 && value > 1;
    fclose(f);
    if (ok)
        *pid = (pid_t)value;
    return ok;
}

/* True when PID is alive and its command line is exactly NAME, so that a
 * stale pid file whose number was reused is not taken for the service. */
static int is_service(pid_t pid, const char *name)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/cmdline", (long)pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    return strcmp(buf, name) == 0;
}

static int write_pid_file(const char *pidFile, pid_t pid)
{
    char tmp[4096];
    if (snprintf(tmp, sizeof tmp, "%s.new", pidFile) >= (int)sizeof tmp)
        return 0;
    FILE *f = fopen(tmp, "we");
    if (f == nullptr)
        return 0;
    fprintf(f, "%ld\n", (long)pid);
    if (fclose(f) != 0 || rename(tmp, pidFile) != 0) {
        unlink(tmp);
        return 0;
    }
    return 1;
}

static void close_other_fds(int keep)
{
    if (keep > 3)
        close_range(3, (unsigned)keep - 1, 0);
    close_range((unsigned)keep + 1, ~0U, 0);
}

/* The child detaches, records its pid and becomes NAME; the parent returns
 * only once that exec has happened (the close-on-exec pipe reaches end of
 * file) or has failed (the child writes its error number). */
static int start_service(const char *name, const char *pidFile)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        perror("simd: pipe");
        return 1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        perror("simd: fork");
        return 1;
    }
    if (pid == 0) {
        close(pipeFds[0]);
        int err = 0;
        setsid();
        /* A daemon must not hold its starter's pipes open: whoever reads
         * them to their end (a test collecting the tool's output) would wait
         * for as long as the daemon runs. */
        close_other_fds(pipeFds[1]);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            if (devnull > 2)
                close(devnull);
        }
        if (chdir("/") != 0 || !write_pid_file(pidFile, getpid())) {
            err = errno != 0 ? errno : EIO;
        } else {
            char *args[] = {const_cast<char *>(name), nullptr};
            execv(simdPath, args);
            err = errno;
        }
        if (write(pipeFds[1], &err, sizeof err) < 0) {
        }
        _exit(1);
    }
    close(pipeFds[1]);
    int err = 0;
    ssize_t n;
    do {
        n = read(pipeFds[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    close(pipeFds[0]);
    if (n > 0) {
        waitpid(pid, nullptr, 0);
        fprintf(stderr, "simd: cannot start %s: %s\n", name, strerror(err));
        unlink(pidFile);
        return 1;
    }
    return 0;
}

/* Ends the service and waits until its process is gone from the listing
 * (process 1 reaps it); waits poll rather than sleep, so a faked sleep in
 * the caller's environment cannot turn this into a busy loop or a trace line. */
static int stop_service(const char *name, const char *pidFile)
{
    pid_t pid;
    if (!read_pid(pidFile, &pid) || !is_service(pid, name)) {
        unlink(pidFile);
        return 0;
    }
    kill(pid, SIGTERM);
    for (int tries = 0; kill(pid, 0) == 0; tries++) {
        if (tries == 500)
            kill(pid, SIGKILL);
        poll(nullptr, 0, 10);
    }
    unlink(pidFile);
    return 0;
}

static int service_status(const char *name, const char *pidFile)
{
    pid_t pid;
    return read_pid(pidFile, &pid) && is_service(pid, name) ? 0 : 3;
}

int main(int argc, char **argv)
{
    if (argc == 1) {
        for (;;)
            pause();
    }
    if (argc == 4 && strcmp(argv[1], "start") == 0)
        return start_service(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "stop") == 0)
        return stop_service(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "status") == 0)
        return service_status(argv[2], argv[3]);
    fputs("usage: simd {start|stop|status} NAME PIDFILE\n", stderr);
    return 2;
}
