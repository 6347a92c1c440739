/* The runner of the OpenLDAP programs: no shell, standard input and the
 * secret through pipes, both outputs read back while the input is written. */
#include "run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

void ref_wipe(std::string *text)
{
    if (!text->empty())
        explicit_bzero(&(*text)[0], text->size());
    text->clear();
}

void ref_pause(int ms)
{
    poll(nullptr, 0, ms);
}

long long ref_nowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static void closePair(int p[2])
{
    for (int i = 0; i < 2; i++)
        if (p[i] >= 0)
            close(p[i]);
    p[0] = p[1] = -1;
}

/* The child: pipes onto 0, 1, 2 and the secret's descriptor, every other
 * descriptor closed, then the program. */
static void startChild(const std::vector<std::string> &argv, int in, int out, int err, int secret)
{
    int fds[4] = {in, out, err, secret};
    /* move the pipes above the targets first, so that dup2 cannot clobber one */
    for (int i = 0; i < 4; i++)
        if (fds[i] >= 0)
            fds[i] = fcntl(fds[i], F_DUPFD, 10);
    for (int i = 0; i < 4; i++) {
        if (fds[i] >= 0)
            dup2(fds[i], i);
        else if (i < 3) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, i);
        }
    }
    long max = sysconf(_SC_OPEN_MAX);
    for (int fd = fds[3] >= 0 ? 4 : 3; fd < (max > 0 ? max : 1024); fd++)
        close(fd);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    execve(args[0], args.data(), environ);
    _exit(127);
}

int ref_run(const std::vector<std::string> &argv, const std::string &input, const char *secret,
            std::string *out, std::string *err)
{
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, secPipe[2] = {-1, -1};
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
        pipe2(errPipe, O_CLOEXEC) != 0 || (secret && pipe2(secPipe, O_CLOEXEC) != 0)) {
        closePair(inPipe), closePair(outPipe), closePair(errPipe), closePair(secPipe);
        return -1;
    }
    /* The secret is short: it fits in the pipe before the program starts,
     * so it is written at once from the caller's buffer and not kept. */
    if (secret) {
        size_t len = strlen(secret);
        if (len > 4096 || write(secPipe[1], secret, len) != (ssize_t)len) {
            closePair(inPipe), closePair(outPipe), closePair(errPipe), closePair(secPipe);
            return -1;
        }
        close(secPipe[1]);
        secPipe[1] = -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        closePair(inPipe), closePair(outPipe), closePair(errPipe), closePair(secPipe);
        return -1;
    }
    if (pid == 0)
        startChild(argv, inPipe[0], outPipe[1], errPipe[1], secPipe[0]);
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    closePair(secPipe);
    size_t written = 0;
    int inFd = inPipe[1], outFd = outPipe[0], errFd = errPipe[0];
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    void (*oldPipe)(int) = signal(SIGPIPE, SIG_IGN);
    while (outFd >= 0 || errFd >= 0 || inFd >= 0) {
        struct pollfd p[3] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        if (poll(p, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (inFd >= 0 && (p[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(inFd, input.data() + written, input.size() - written);
            if (n > 0)
                written += (size_t)n;
            if (n < 0 || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
        for (int i = 1; i < 3; i++) {
            int *fd = i == 1 ? &outFd : &errFd;
            std::string *sink = i == 1 ? out : err;
            if (*fd < 0 || !(p[i].revents & (POLLIN | POLLERR | POLLHUP)))
                continue;
            char buf[8192];
            ssize_t n = read(*fd, buf, sizeof buf);
            if (n > 0) {
                if (sink)
                    sink->append(buf, (size_t)n);
            } else if (n == 0 || errno != EINTR) {
                close(*fd);
                *fd = -1;
            }
        }
    }
    for (int fd : {inFd, outFd, errFd})
        if (fd >= 0)
            close(fd);
    signal(SIGPIPE, oldPipe);
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
