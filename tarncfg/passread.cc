/* The no-echo password reader: echo off on the terminal, one line read,
 * echo back on every path. While echo is off, the reader also catches the
 * signals that end or stop the tool, so the terminal gets its echo back
 * first. */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "console.h"
#include "fdio.h"
#include "interrupt.h"
#include "passread.h"
#include "wipe.h"

static void writeText(int fd, const char *text)
{
    fd_writeAll(fd, text, strlen(text));
}

/* Terminal state saved while echo is off, for the restore on every path;
 * the handler of the faults restores it too. */
static int passwordFd = -1;
static volatile sig_atomic_t echoChanged;
static struct termios savedTermios;
/* the buffer being filled, wiped by the handler of the faults */
static char *quietBuf;
static size_t quietSize;

/* While echo is off the reader catches every signal whose default action
 * ends or stops the tool, so that the terminal gets its echo back first;
 * SIGINT and SIGQUIT keep the interrupt handler, and SIGKILL and SIGSTOP
 * cannot be caught. Most are recorded and sent again from the main flow.
 * The faults (and abort()) cannot be: a handler that returned would meet
 * the fault again, so their handler restores the terminal itself and the
 * signal comes back with its default action. The real-time signals end the
 * tool by default too. */
static const int endingSignals[] = {SIGHUP,  SIGTERM, SIGALRM,   SIGUSR1, SIGUSR2,
                                    SIGPIPE, SIGPWR,  SIGXCPU,   SIGXFSZ, SIGVTALRM,
                                    SIGPROF, SIGIO,   SIGSTKFLT, 0};
static const int faultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, 0};
static const int stopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU, 0};

static int listed(const int *list, int sig)
{
    for (; *list != 0; list++)
        if (*list == sig)
            return 1;
    return 0;
}

static int stopSignal(int sig)
{
    return listed(stopSignals, sig);
}

static int faultSignal(int sig)
{
    return listed(faultSignals, sig);
}

/* The signals recorded for the main flow. */
static int recordedSignal(int sig)
{
    return listed(endingSignals, sig) || stopSignal(sig) || (sig >= SIGRTMIN && sig <= SIGRTMAX);
}

static volatile sig_atomic_t caughtSignal;
static struct sigaction savedActions[NSIG];
static unsigned char caughtHere[NSIG];

static void restoreEcho(void);

static void recordSignal(int sig)
{
    caughtSignal = sig;
}

/* Echo back and the buffer wiped, then the signal once more with its
 * default action: it is held until the handler returns, and a real fault
 * meets the default action when its instruction runs again. */
static void endAfterFault(int sig)
{
    restoreEcho();
    cfg_wipe(quietBuf, quietSize);
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

static void catchSignals(void)
{
    struct sigaction record, fault;
    memset(&record, 0, sizeof record);
    record.sa_handler = recordSignal;
    sigemptyset(&record.sa_mask);
    /* no SA_RESTART: a read or a terminal change that the signal interrupts
     * returns, so that the reader sees the signal at once */
    record.sa_flags = 0;
    memset(&fault, 0, sizeof fault);
    fault.sa_handler = endAfterFault;
    /* the terminal is written from the handler, also in the background */
    sigfillset(&fault.sa_mask);
    fault.sa_flags = 0;
    caughtSignal = 0;
    for (int sig = 1; sig < NSIG; sig++) {
        caughtHere[sig] = 0;
        int fatal = faultSignal(sig);
        if (!fatal && !recordedSignal(sig))
            continue;
        /* the C library keeps some real-time signals for itself */
        if (sigaction(sig, nullptr, &savedActions[sig]) != 0)
            continue;
        /* an ignored signal (as under nohup) stays ignored */
        if (!(savedActions[sig].sa_flags & SA_SIGINFO) && savedActions[sig].sa_handler == SIG_IGN)
            continue;
        if (sigaction(sig, fatal ? &fault : &record, nullptr) == 0)
            caughtHere[sig] = 1;
    }
}

static void releaseSignals(void)
{
    for (int sig = 1; sig < NSIG; sig++) {
        if (caughtHere[sig])
            sigaction(sig, &savedActions[sig], nullptr);
        caughtHere[sig] = 0;
    }
}

/* SIGTTOU is held off, so that a tool that was sent to the background
 * still gets its terminal back instead of stopping again. */
static void restoreEcho(void)
{
    if (!echoChanged)
        return;
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    while (tcsetattr(passwordFd, TCSANOW, &savedTermios) != 0 && errno == EINTR)
        ;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    echoChanged = 0;
}

/* Echo off on a terminal, with the signals caught first: a tool in the
 * background gets SIGTTOU here. Nothing changes on anything else. */
static void hideInput(int fd)
{
    passwordFd = fd;
    if (tcgetattr(fd, &savedTermios) != 0)
        return;
    catchSignals();
    struct termios quiet = savedTermios;
    quiet.c_lflag &= ~(tcflag_t)(ECHO | ECHOE | ECHOK | ECHONL);
    /* a fault sent between the change and its record would find nothing
     * to restore: held off for that moment */
    sigset_t faults, old;
    sigemptyset(&faults);
    for (const int *sig = faultSignals; *sig != 0; sig++)
        sigaddset(&faults, *sig);
    sigprocmask(SIG_BLOCK, &faults, &old);
    if (tcsetattr(fd, TCSAFLUSH, &quiet) == 0)
        echoChanged = 1;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

/* Echo back on and the handlers as they were. A signal caught meanwhile is
 * sent again, now to its own disposition: it ends or stops the tool here, as
 * it would have without the reader. Returns that signal, or 0. */
static int showInput(void)
{
    restoreEcho();
    releaseSignals();
    int sig = caughtSignal;
    caughtSignal = 0;
    passwordFd = -1;
    if (sig != 0)
        kill(getpid(), sig);
    return sig;
}

/* One showing of the prompt and one line read: 0 read, -1 failed, 1 to be
 * shown again after the tool was stopped and continued. */
enum { READ_DONE = 0, READ_FAILED = -1, READ_AGAIN = 1 };

static int readQuietly(int in, int out, const char *prompt, char *buf, size_t size)
{
    /* the faults are never held off: one held while it happens would end
     * the tool without its handler */
    sigset_t quiet;
    sigemptyset(&quiet);
    for (int sig = 1; sig < NSIG; sig++)
        if (recordedSignal(sig))
            sigaddset(&quiet, sig);
    quietBuf = buf;
    quietSize = size;

    /* Echo goes off before the prompt shows, so nothing typed after the
     * prompt can come back on the screen. */
    hideInput(in);
    if (prompt != nullptr && caughtSignal == 0)
        writeText(out, prompt);

    size_t len = 0;
    int complete = 0, overlong = 0;
    for (;;) {
        /* the signals reach the handler only inside the wait, so none is
         * missed between the test and the wait */
        sigset_t waitMask;
        sigprocmask(SIG_BLOCK, &quiet, &waitMask);
        int ready = caughtSignal != 0 ? -1 : cfg_pollInput(in, &waitMask);
        sigprocmask(SIG_SETMASK, &waitMask, nullptr);
        if (caughtSignal != 0) {
            /* what the terminal held is flushed by the stop as well */
            cfg_wipe(buf, size);
            return stopSignal(showInput()) ? READ_AGAIN : READ_FAILED;
        }
        if (ready == 0) {
            /* the handler's own text already ended the prompt's line */
            showInput();
            cfg_wipe(buf, size);
            cfg_interruptPoint();
            hideInput(in);
        }
        if (ready != 1)
            continue;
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

    int sig = showInput();
    writeText(out, "\n");
    /* End of input before the newline, or a password longer than the buffer,
     * is a failed read: a cut password is never passed on. */
    if (!complete || overlong || (sig != 0 && !stopSignal(sig))) {
        cfg_wipe(buf, size);
        return READ_FAILED;
    }
    return READ_DONE;
}

int cfg_readpassword(const char *prompt, char *buf, size_t size)
{
    if (buf == nullptr || size == 0)
        return -1;
    fflush(stdout);
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    int in = tty >= 0 ? tty : STDIN_FILENO;
    int out = tty >= 0 ? tty : STDERR_FILENO;

    int result;
    while ((result = readQuietly(in, out, prompt, buf, size)) == READ_AGAIN)
        ;
    if (tty >= 0)
        close(tty);
    cfg_interruptPoint();
    return result == READ_DONE ? 0 : -1;
}
