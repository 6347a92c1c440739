/* Terminal input and pauses: bounded line reads from the standard input and
 * the interruptible sleep. Every wait here also watches the interrupt pipe,
 * so an accepted interrupt ends the process at once, while a refused one
 * lets the wait go on. */
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "console.h"
#include "interrupt.h"

int cfg_pollInput(int fd, const sigset_t *waitMask)
{
    for (;;) {
        struct pollfd fds[2];
        fds[0].fd = fd;
        fds[0].events = POLLIN;
        fds[0].revents = 0;
        fds[1].fd = cfg_interruptFd();
        fds[1].events = POLLIN;
        fds[1].revents = 0;
        int n = ppoll(fds, fds[1].fd >= 0 ? 2 : 1, nullptr, waitMask);
        if (n < 0 && errno == EINTR) {
            if (waitMask != nullptr)
                return -1;
            continue;
        }
        if (n > 0 && (fds[1].revents & POLLIN))
            return 0;
        if (n < 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            return 1;
    }
}

/* Waits until fd has input; an accepted interrupt ends the process here. */
static void waitInput(int fd)
{
    if (cfg_pollInput(fd, nullptr) == 0)
        cfg_interruptPoint();
}

/* Reads one byte: 1 read, 0 end of input, -1 error. */
static int readByte(int fd, char *c)
{
    for (;;) {
        waitInput(fd);
        ssize_t n = read(fd, c, 1);
        if (n == 1)
            return 1;
        if (n == 0)
            return 0;
        if (errno == EINTR || errno == EAGAIN) {
            cfg_interruptPoint();
            continue;
        }
        return -1;
    }
}

int cfg_readline(char *buf, size_t size, int dropRest)
{
    size_t n = 0;
    int r = 1;
    char c = 0;
    if (buf == nullptr || size == 0)
        return -1;
    fflush(stdout);
    while (n + 1 < size) {
        r = readByte(STDIN_FILENO, &c);
        if (r != 1)
            break;
        buf[n++] = c;
        if (c == '\n')
            break;
    }
    buf[n] = '\0';
    if (r == 1 && c != '\n' && dropRest) {
        while (readByte(STDIN_FILENO, &c) == 1 && c != '\n')
            ;
    }
    if (n == 0)
        return -1;
    return (int)n;
}

int cfg_readAnswer(char *buf, size_t size)
{
    int n = cfg_readline(buf, size, 1);
    if (n < 0)
        return -1;
    if ((size_t)n >= size)
        n = (int)size - 1;
    buf[n] = '\0';
    if (n > 0 && buf[n - 1] == '\n')
        buf[--n] = '\0';
    return n;
}

void cfg_pause(unsigned seconds)
{
    cfg_interruptPoint();
    struct timespec want;
    want.tv_sec = (time_t)seconds;
    want.tv_nsec = 0;
    struct timespec rest;
    while (nanosleep(&want, &rest) != 0 && errno == EINTR) {
        cfg_interruptPoint();
        want = rest;
    }
}
