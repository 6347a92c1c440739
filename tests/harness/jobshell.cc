/* A shell's job control in miniature, for tests of stopped commands:
 *
 *   jobshell PIDFILE COMMAND [ARG...]
 *
 * Runs COMMAND as the foreground job of the terminal on its standard input,
 * in a process group of its own, and writes the job's pid to PIDFILE before
 * COMMAND starts, so that whoever sees COMMAND's first output finds the
 * pid there whole. When
 * the job stops, it takes the terminal back, shows "jobshell: stopped by
 * signal N\n" and reads one line: "bg" continues the job in the background,
 * anything else in the foreground. Ends with the job's exit status, or 128 +
 * the signal that ended it. Unlike a command started straight on the
 * terminal, the job's process group is not orphaned, so stop signals do stop
 * it.
 *
 * SIGUSR1 takes the terminal from the running job, as a shell does when
 * another job comes to the foreground, and shows "jobshell: took the
 * terminal\n"; from then on a stop of the job is shown and the job left
 * stopped. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static volatile sig_atomic_t tookTerminal;

/* Done in the handler, so that no signal is lost before the wait; both
 * calls are safe there. */
static void takeTerminal(int)
{
    int saved = errno;
    tcsetpgrp(STDIN_FILENO, getpgrp());
    tookTerminal = 1;
    static const char text[] = "jobshell: took the terminal\n";
    ssize_t shown = write(STDOUT_FILENO, text, sizeof text - 1);
    (void)shown;
    errno = saved;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fputs("usage: jobshell PIDFILE COMMAND [ARG...]\n", stderr);
        return 2;
    }
    /* the shell takes the terminal back from the background */
    signal(SIGTTOU, SIG_IGN);
    signal(SIGTTIN, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);

    /* the job waits on this pipe until its pid file is written */
    int gate[2];
    if (pipe(gate) != 0)
        return 2;
    pid_t job = fork();
    if (job < 0)
        return 2;
    if (job == 0) {
        close(gate[1]);
        char go;
        while (read(gate[0], &go, 1) < 0 && errno == EINTR)
            ;
        close(gate[0]);
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpid());
        signal(SIGTTOU, SIG_DFL);
        signal(SIGTTIN, SIG_DFL);
        signal(SIGTSTP, SIG_DFL);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    close(gate[0]);
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    /* written under a temporary name and renamed, so it is never seen half
     * written */
    char tmpName[4096];
    snprintf(tmpName, sizeof tmpName, "%s.tmp", argv[1]);
    FILE *pidFile = fopen(tmpName, "w");
    if (pidFile != nullptr) {
        fprintf(pidFile, "%ld\n", (long)job);
        if (fclose(pidFile) != 0 || rename(tmpName, argv[1]) != 0)
            unlink(tmpName);
    }
    close(gate[1]);
    signal(SIGUSR1, takeTerminal);

    for (;;) {
        int status;
        pid_t r = waitpid(job, &status, WUNTRACED);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return 2;
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            return 128 + WTERMSIG(status);
        if (!WIFSTOPPED(status))
            continue;
        if (tookTerminal) {
            printf("jobshell: stopped by signal %d\n", WSTOPSIG(status));
            fflush(stdout);
            continue;
        }
        tcsetpgrp(STDIN_FILENO, getpgrp());
        printf("jobshell: stopped by signal %d\n", WSTOPSIG(status));
        fflush(stdout);
        char line[64];
        if (fgets(line, sizeof line, stdin) == nullptr)
            line[0] = '\0';
        if (strcmp(line, "bg\n") != 0)
            tcsetpgrp(STDIN_FILENO, job);
        kill(-job, SIGCONT);
    }
}
