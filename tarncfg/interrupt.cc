/* Keyboard interrupts (SIGINT and SIGQUIT) for the whole life of the process:
 * the refusal while an operation is under way, and the orderly exit with the
 * restarts of the account daemon and the name-service cache otherwise.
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
 * reach only the command. */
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
    return exiting ? pendingSignal : 0;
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
