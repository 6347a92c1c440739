/* Keyboard interrupts (SIGINT and SIGQUIT) for the whole life of the process:
 * the refusal while an operation is under way, and the orderly exit with the
 * restarts of the account daemon and the name-service cache otherwise; and
 * SIGTERM and SIGHUP, held while an operation is under way.
 *
 * Design: the handler itself only does async-signal-safe work. Both of its
 * texts are looked up in the catalog and formatted when the handler is first
 * installed, so the handler merely write(2)s a ready buffer. While
 * workInProgress is set it writes the refusal and returns; nothing is
 * remembered, and the interrupted wait carries on (pauses resume with the
 * remaining time, terminal reads go on reading). Otherwise it writes the
 * "User Interrupt" text, records the signal and writes one byte into a
 * self-pipe. Every wait of the main flow (terminal reads, password entry,
 * pauses) polls that pipe or checks the record when woken, and then calls
 * cfg_interruptPoint(), which performs the action registered at the start
 * (the restarts through the shell) and exits with the signal number, in the
 * main flow, where the store, stdio and the shell are safe to use. The
 * password reader restores the terminal before it gets there, so no terminal
 * is left without echo. Shell commands go through cfg_shell(), whose
 * system() ignores both signals in the tool while the command runs, so they
 * reach only the command.
 *
 * SIGTERM and SIGHUP (a closed terminal) are refused the same way while an
 * operation is under way, but remembered: once the operation has finished,
 * the run starts no further module and ends through cfg_heldSignalPoint()
 * with the same restarts and status 128 + the signal, so that a host is not
 * left half-configured. At any other time their handler puts the default
 * action back and sends the signal again: they end the tool at once, as
 * without a handler (the password reader gives the echo back first). */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "fdio.h"
#include "i18n.h"
#include "interrupt.h"

/* The signal number of an accepted interrupt that has not been acted on. */
static volatile sig_atomic_t pendingSignal = 0;
/* SIGTERM or SIGHUP that came while an operation was under way, held until
 * it has finished; and whether the process now ends on it. */
static volatile sig_atomic_t heldSignal = 0;
static int endingOnHeld;
/* The signals held during an operation; at other times they end the tool
 * with their default action. */
static const int holdableSignals[] = {SIGTERM, SIGHUP, 0};
static int wakePipe[2] = {-1, -1};
static char refuseText[1024];
static size_t refuseLen;
static char exitText[1024];
static size_t exitLen;
static int exiting;
static CfgInterruptAction interruptAction;

void cfg_setInterruptAction(CfgInterruptAction action)
{
    interruptAction = action;
}

static size_t prepareText(char *buf, size_t size, const char *text)
{
    int n = snprintf(buf, size, "%s", text);
    if (n < 0)
        return 0;
    return (size_t)n < size ? (size_t)n : size - 1;
}

static void prepareHandler(void)
{
    if (wakePipe[0] >= 0)
        return;
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe[0] = wakePipe[1] = -1;
    refuseLen = prepareText(refuseText, sizeof refuseText,
                            _("TARN operation is in progress, cannot abort, please wait...\n"));
    char formatted[sizeof exitText];
    /* TRANSLATORS: %s is the program's name. */
    int n = snprintf(formatted, sizeof formatted, _("User Interrupt, exiting %s.\n"), exec_name);
    exitLen = n < 0 ? 0 : prepareText(exitText, sizeof exitText, formatted);
}

/* While an operation is under way the signal is held: the operation goes
 * on, and the run ends once it has finished. At any other time it ends the
 * tool as it would without a handler: the default action, sent again. */
static void hold_handler(int sig)
{
    int savedErrno = errno;
    if (workInProgress) {
        if (heldSignal == 0)
            heldSignal = sig;
        fd_writeAll(STDERR_FILENO, refuseText, refuseLen);
        errno = savedErrno;
        return;
    }
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    /* held off until the handler returns, then the default action */
    raise(sig);
    errno = savedErrno;
}

int setsighandler(void)
{
    prepareHandler();
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = sigint_handler;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGQUIT);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGQUIT, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    struct sigaction hold;
    memset(&hold, 0, sizeof hold);
    hold.sa_handler = hold_handler;
    sigemptyset(&hold.sa_mask);
    for (const int *sig = holdableSignals; *sig != 0; sig++)
        sigaddset(&hold.sa_mask, *sig);
    hold.sa_flags = SA_RESTART;
    for (const int *sig = holdableSignals; *sig != 0; sig++) {
        struct sigaction old;
        /* a signal ignored by the caller (as under nohup) stays ignored */
        if (sigaction(*sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
            old.sa_handler == SIG_IGN)
            continue;
        sigaction(*sig, &hold, nullptr);
    }
    return 0;
}

void sigint_handler(int sig)
{
    int savedErrno = errno;
    if (workInProgress) {
        fd_writeAll(STDERR_FILENO, refuseText, refuseLen);
    } else if (pendingSignal == 0) {
        fd_writeAll(STDERR_FILENO, exitText, exitLen);
        pendingSignal = sig;
        if (wakePipe[1] >= 0) {
            char byte = 1;
            ssize_t ignored = write(wakePipe[1], &byte, 1);
            (void)ignored;
        }
    }
    errno = savedErrno;
}

int cfg_interruptFd(void)
{
    return wakePipe[0];
}

int cfg_acceptedInterrupt(void)
{
    return exiting && !endingOnHeld ? pendingSignal : 0;
}

int cfg_heldSignal(void)
{
    return heldSignal;
}

int cfg_endingHeldSignal(void)
{
    return endingOnHeld ? heldSignal : 0;
}

void cfg_heldSignalPoint(void)
{
    if (heldSignal == 0 || exiting)
        return;
    exiting = 1;
    endingOnHeld = 1;
    fflush(stdout);
    if (interruptAction != nullptr)
        interruptAction();
    exit(128 + heldSignal);
}

void cfg_interruptPoint(void)
{
    if (pendingSignal == 0 || exiting)
        return;
    exiting = 1;
    int sig = pendingSignal;
    fflush(stdout);
    if (interruptAction != nullptr)
        interruptAction();
    exit(sig);
}
