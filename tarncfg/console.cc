/* Terminal input and pauses: bounded line reads from the standard input, the
 * no-echo password reader and the interruptible sleep. Every wait here also
 * watches the interrupt pipe, so an accepted interrupt ends the process at
 * once, while a refused one lets the wait go on. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "tarncfg.h"

/* Waits until fd has input (or an end or error to report): 1. Returns 0
 * when an accepted interrupt is pending instead. A refused interrupt only
 * restarts the wait. */
static int pollInput(int fd)
{
    for (;;) {
        struct pollfd fds[2];
        fds[0].fd = fd;
        fds[0].events = POLLIN;
        fds[0].revents = 0;
        fds[1].fd = cfg_interruptFd();
        fds[1].events = POLLIN;
        fds[1].revents = 0;
        int n = poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0 && (fds[1].revents & POLLIN))
            return 0;
        if (n < 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            return 1;
    }
}

/* Waits until fd has input; an accepted interrupt ends the process here. */
static void waitInput(int fd)
{
    if (pollInput(fd) == 0)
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

extern "C" int cfg_readline(char *buf, size_t size, int dropRest)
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

extern "C" void cfg_pause(unsigned seconds)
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

extern "C" void cfg_wipe(void *buf, size_t size)
{
    if (buf != nullptr && size > 0)
        explicit_bzero(buf, size);
}

extern "C" int cfg_writeAll(int fd, const char *buf, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, buf, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        buf += n;
        len -= (size_t)n;
    }
    return 0;
}

static void writeText(int fd, const char *text)
{
    cfg_writeAll(fd, text, strlen(text));
}

/* Terminal state saved while echo is off, for the restore on every path. */
static int passwordFd = -1;
static int echoChanged;
static struct termios savedTermios;

static void restoreEcho(void)
{
    if (echoChanged) {
        tcsetattr(passwordFd, TCSANOW, &savedTermios);
        echoChanged = 0;
    }
}

extern "C" int cfg_readpassword(const char *prompt, char *buf, size_t size)
{
    if (buf == nullptr || size == 0)
        return -1;
    fflush(stdout);
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    int in = tty >= 0 ? tty : STDIN_FILENO;
    int out = tty >= 0 ? tty : STDERR_FILENO;

    /* Echo goes off before the prompt shows, so nothing typed after the
     * prompt can come back on the screen. */
    passwordFd = in;
    if (tcgetattr(in, &savedTermios) == 0) {
        struct termios quiet = savedTermios;
        quiet.c_lflag &= ~(tcflag_t)(ECHO | ECHOE | ECHOK | ECHONL);
        if (tcsetattr(in, TCSAFLUSH, &quiet) == 0)
            echoChanged = 1;
    }
    if (prompt != nullptr)
        writeText(out, prompt);

    /* The wait watches the interrupt pipe itself, so that an accepted
     * interrupt ends the process only once echo is back on. */
    size_t len = 0;
    int complete = 0, overlong = 0;
    for (;;) {
        if (pollInput(in) == 0) {
            /* the handler's own text already ended the prompt's line */
            restoreEcho();
            cfg_wipe(buf, size);
            cfg_interruptPoint();
        }
        char c;
        ssize_t got = read(in, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            break;
        if (c == '\n') {
            complete = 1;
            break;
        }
        if (len + 1 < size)
            buf[len++] = c;
        else
            overlong = 1;
        cfg_wipe(&c, sizeof c);
    }
    buf[len] = '\0';

    restoreEcho();
    writeText(out, "\n");
    if (tty >= 0)
        close(tty);
    passwordFd = -1;
    cfg_interruptPoint();
    /* End of input before the newline, or a password longer than the buffer,
     * is a failed read: a cut password is never passed on. */
    if (!complete || overlong) {
        cfg_wipe(buf, size);
        return -1;
    }
    return 0;
}
