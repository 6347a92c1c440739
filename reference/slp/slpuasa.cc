/* slpuasa: the SLP agent of the reference edition, a minimal service. The
 * platform has no SLP agent package, and the tool only needs an agent that
 * it can start, find running and stop: this program detaches, writes its
 * process id to its pid file and waits for SIGTERM, SIGINT or SIGHUP, then
 * removes the file and ends. It answers no SLP requests and opens no
 * socket.
 *
 *   slpuasa [PIDFILE]      (default /run/slpuasa.pid)
 *
 * The start returns once the pid file is written: 0, or 1 with a message. */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#define DEFAULT_PIDFILE "/run/slpuasa.pid"

static int writePid(const char *path)
{
    char text[32];
    int n = snprintf(text, sizeof text, "%ld\n", (long)getpid());
    std::string tmp = std::string(path) + ".new";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return -1;
    bool ok = write(fd, text, (size_t)n) == n;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    const char *pidfile = argc > 1 ? argv[1] : DEFAULT_PIDFILE;
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGHUP);
    sigprocmask(SIG_BLOCK, &stop, nullptr);

    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        perror("slpuasa: pipe");
        return 1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        perror("slpuasa: fork");
        return 1;
    }
    if (pid > 0) {
        close(ready[1]);
        char status = 1;
        ssize_t n;
        while ((n = read(ready[0], &status, 1)) < 0 && errno == EINTR)
            ;
        if (n != 1 || status != 0) {
            fprintf(stderr, "slpuasa: cannot write %s\n", pidfile);
            return 1;
        }
        return 0;
    }
    close(ready[0]);
    setsid();
    if (chdir("/") != 0)
        _exit(1);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2)
            close(null);
    }
    char status = writePid(pidfile) == 0 ? 0 : 1;
    ssize_t ignored = write(ready[1], &status, 1);
    (void)ignored;
    close(ready[1]);
    if (status != 0)
        _exit(1);
    int sig;
    while (sigwait(&stop, &sig) != 0)
        ;
    unlink(pidfile);
    return 0;
}
