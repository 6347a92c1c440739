/* siminit: process 1 of the simulated host. It runs the command it is given,
 * reaps every process that ends in the sandbox (orphaned daemons included, so
 * no zombie lingers in the process listing) and, once the command has ended,
 * kills what is left and exits with the command's status. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

static volatile sig_atomic_t commandPid = 0;

/* Termination requests from outside the sandbox go to the command; process 1
 * itself would ignore them. Keyboard signals reach the command directly
 * through the terminal's process group, so they need no forwarding. */
static void forward_signal(int sig)
{
    int saved = errno;
    if (commandPid > 0)
        kill((pid_t)commandPid, sig);
    errno = saved;
}

static void install_forwarding(void)
{
    static const int forwarded[] = {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, 0};
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = forward_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; forwarded[i] != 0; i++)
        sigaction(forwarded[i], &sa, nullptr);
}

/* The command starts with default dispositions: the runner's shell starts
 * the sandbox in the background, which leaves SIGINT and SIGQUIT ignored. */
static void reset_signals(void)
{
    static const int reset[] = {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGINT, SIGQUIT, SIGPIPE, 0};
    for (int i = 0; reset[i] != 0; i++)
        signal(reset[i], SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

/* The command's own line is in the listing already; blanking the copy in
 * process 1's arguments keeps a daemon check that greps the listing from
 * matching this process instead of the daemon. */
static void hide_arguments(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
        memset(argv[i], 0, strlen(argv[i]));
}

static int exit_code(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 125;
}

/* Reap until the command has ended; every other child is an orphan that
 * the kernel handed to process 1. */
static int wait_for_command(pid_t command)
{
    for (;;) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            return 125;
        }
        if (pid == command)
            return exit_code(status);
    }
}

static void end_the_rest(void)
{
    kill(-1, SIGKILL);
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fputs("usage: siminit COMMAND [ARG...]\n", stderr);
        return 125;
    }
    install_forwarding();
    pid_t pid = fork();
    if (pid < 0) {
        fprintf(stderr, "siminit: cannot fork: %s\n", strerror(errno));
        return 125;
    }
    if (pid == 0) {
        reset_signals();
        execvp(argv[1], argv + 1);
        fprintf(stderr, "siminit: cannot run %s: %s\n", argv[1], strerror(errno));
        _exit(errno == ENOENT ? 127 : 126);
    }
    commandPid = pid;
    hide_arguments(argc, argv);
    int code = wait_for_command(pid);
    commandPid = 0;
    end_the_rest();
    return code;
}
