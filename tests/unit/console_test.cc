// Bounded line reads from the standard input, a read error at either
// reader, the interrupt handler's two answers (refusal while an operation
// runs, exit with the signal number from a terminal wait otherwise) and the
// pause that a refused interrupt does not shorten.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console.h"
#include "passread.h"
#include "sandbox_fixture.h"

namespace
{

struct ReadCase {
    const char *name;
    std::string input;
    size_t size;
    int dropRest;
    std::vector<std::string> expected; // one entry per call; "<eof>" for -1
};

// Feeds input through a pipe on fd 0 and collects what successive reads give.
std::vector<std::string> readAll(const std::string &input, size_t size, int dropRest, size_t calls)
{
    int saved = dup(STDIN_FILENO);
    feedStdin(input);
    std::vector<std::string> got;
    std::vector<char> buf(size + 8, 'Z');
    for (size_t i = 0; i < calls; i++) {
        int n = cfg_readline(buf.data(), size, dropRest);
        if (n < 0) {
            got.push_back("<eof>");
            continue;
        }
        EXPECT_EQ((size_t)n, strlen(buf.data()));
        EXPECT_LT((size_t)n, size);
        EXPECT_EQ(buf[size], 'Z') << "wrote past the buffer";
        got.push_back(std::string(buf.data(), n));
    }
    restoreStdin(saved);
    return got;
}

TEST(ConsoleRead, LinesPiecesAndEnd)
{
    std::string longLine(60, 'a');
    const ReadCase cases[] = {
        {"plain line", "yes\n", 50, 0, {"yes\n", "<eof>"}},
        {"long line in pieces",
         longLine + "\nnext\n",
         50,
         0,
         {std::string(49, 'a'), std::string(11, 'a') + "\n", "next\n"}},
        {"long line, rest dropped",
         longLine + "\nnext\n",
         50,
         1,
         {std::string(49, 'a'), "next\n", "<eof>"}},
        {"line filling the buffer exactly",
         std::string(49, 'b') + "\nc\n",
         50,
         1,
         {std::string(49, 'b'), "c\n"}},
        {"empty line", "\n", 50, 1, {"\n", "<eof>"}},
        {"no newline before the end", "abc", 50, 1, {"abc", "<eof>"}},
        {"nothing at all", "", 50, 1, {"<eof>", "<eof>"}},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readAll(c.input, c.size, c.dropRest, c.expected.size()), c.expected);
    }
}

// Standard input is a pseudo-terminal whose other side has gone, so every
// read of it fails with EIO, as on a hung-up terminal: both readers end
// with a failure at once, the password reader with its buffer wiped. A
// reader that tried again would spin until the alarm ends the child.
TEST(ConsoleRead, ReadErrorEndsTheRead)
{
    for (int passwordRead : {0, 1}) {
        SCOPED_TRACE(passwordRead ? "password reader" : "line reader");
        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setsid(); // no controlling terminal: the password is read from fd 0
            alarm(20);
            int master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
                _exit(90);
            int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
            if (slave < 0)
                _exit(91);
            close(slave);
            char c;
            if (read(master, &c, 1) != -1 || errno != EIO)
                _exit(92);
            dup2(master, STDIN_FILENO);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDERR_FILENO);
            char buf[64];
            memset(buf, 'x', sizeof buf);
            int result = passwordRead ? cfg_readpassword("Password:", buf, sizeof buf)
                                      : cfg_readline(buf, sizeof buf, 1);
            if (result != -1)
                _exit(1);
            _exit(passwordRead && buf[0] != '\0' ? 2 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "90-92: no EIO to test with";
    }
}

// What one password read of typed (and a newline) gives in a child of its
// own session: "accepted N" with the length read, or "refused". With
// terminal, the child's controlling terminal is a fresh pseudo-terminal and
// the line is typed there once the prompt shows (turning echo off flushes
// what came before); otherwise it arrives on the standard input. The buffer
// is a heap block of exactly size bytes, so that the sanitizers see a byte
// written past it.
std::string readPasswordOf(const std::string &typed, size_t size, bool terminal)
{
    int master = -1;
    if (terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return "no pseudo-terminal";
    }
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return "no pipes";
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        alarm(20);
        if (terminal && open(ptsname(master), O_RDWR) < 0)
            _exit(90);
        dup2(in[0], STDIN_FILENO);
        dup2(err[1], STDERR_FILENO);
        std::vector<char> buf(size, 'x');
        int r = cfg_readpassword("Password:", buf.data(), size);
        std::string text = r == 0 ? "accepted " + std::to_string(strlen(buf.data())) : "refused";
        _exit(write(out[1], text.data(), text.size()) == (ssize_t)text.size() ? 0 : 91);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    std::string line = typed + "\n";
    if (terminal) {
        std::string shown;
        char buf[256];
        ssize_t n;
        while (shown.find("Password:") == std::string::npos &&
               (n = read(master, buf, sizeof buf)) > 0)
            shown.append(buf, (size_t)n);
        EXPECT_EQ(write(master, line.data(), line.size()), (ssize_t)line.size());
    } else {
        EXPECT_EQ(write(in[1], line.data(), line.size()), (ssize_t)line.size());
    }
    close(in[1]);
    std::string result, errors;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        result.append(buf, (size_t)n);
    while ((n = read(err[0], buf, sizeof buf)) > 0)
        errors.append(buf, (size_t)n);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    close(err[0]);
    if (master >= 0)
        close(master);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result += " (status " + std::to_string(status) + "): " + errors;
    return result;
}

// The reader's buffer holds the password and its NUL: one character fewer
// than the buffer is accepted whole, a password as long as the buffer is
// refused, never cut, on either input.
TEST(ConsoleRead, PasswordAsLongAsTheBufferIsRefused)
{
    const size_t size = 1024;
    for (bool terminal : {false, true}) {
        for (size_t length : {size - 1, size}) {
            SCOPED_TRACE(std::string(terminal ? "terminal, " : "standard input, ") +
                         std::to_string(length) + " characters");
            std::string want = length < size ? "accepted " + std::to_string(length) : "refused";
            EXPECT_EQ(readPasswordOf(std::string(length, 'p'), size, terminal), want);
        }
    }
}

struct ChildResult {
    int status;
    std::string err;
};

// Runs body in a child whose stdin is a pipe held open by the parent and
// whose stderr is captured. Once the child reports that it is about to wait,
// the parent sends the signal; with an answer, it waits for the child's first
// words on stderr (the handler's text) and then types the answer.
ChildResult runSignalled(void (*body)(int readyFd), int sig, const char *answer)
{
    int errPipe[2], readyPipe[2], inPipe[2];
    EXPECT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(readyPipe, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(inPipe, O_CLOEXEC), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(errPipe[0]);
        close(readyPipe[0]);
        close(inPipe[1]);
        dup2(inPipe[0], STDIN_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        body(readyPipe[1]);
        _exit(99);
    }
    close(errPipe[1]);
    close(readyPipe[1]);
    close(inPipe[0]);
    char byte;
    EXPECT_EQ(read(readyPipe[0], &byte, 1), 1);
    kill(pid, sig);
    std::string err;
    char buf[512];
    ssize_t n;
    if (answer != nullptr) {
        if ((n = read(errPipe[0], buf, sizeof buf)) > 0)
            err.append(buf, n);
        EXPECT_EQ(write(inPipe[1], answer, strlen(answer)), (ssize_t)strlen(answer));
    }
    while ((n = read(errPipe[0], buf, sizeof buf)) > 0)
        err.append(buf, n);
    int status = 0;
    waitpid(pid, &status, 0);
    close(errPipe[0]);
    close(readyPipe[0]);
    close(inPipe[1]);
    return {status, err};
}

void waitAtReadline(int readyFd)
{
    setsighandler();
    workInProgress = 0;
    char buf[64];
    if (write(readyFd, "r", 1) != 1)
        _exit(97);
    cfg_readline(buf, sizeof buf, 1);
    _exit(0);
}

TEST(ConsoleInterrupt, AcceptedAtTerminalWaitEndsWithSignalNumber)
{
    for (int sig : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(sig);
        ChildResult r = runSignalled(waitAtReadline, sig, nullptr);
        ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
        EXPECT_EQ(WEXITSTATUS(r.status), sig);
        EXPECT_EQ(r.err.rfind("User Interrupt, exiting tarncfg.\n", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("in progress"), std::string::npos);
    }
}

void refuseDuringOperation(int readyFd)
{
    setsighandler();
    workInProgress = 1;
    if (write(readyFd, "r", 1) != 1)
        _exit(97);
    char buf[64];
    int n = cfg_readline(buf, sizeof buf, 1);
    _exit(n == 2 && buf[0] == 'y' ? 0 : 1);
}

TEST(ConsoleInterrupt, RefusedWhileOperationRunsAndReadGoesOn)
{
    ChildResult r = runSignalled(refuseDuringOperation, SIGINT, "y\n");
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
    EXPECT_EQ(r.err, "TARN operation is in progress, cannot abort, please wait...\n");
}

// The sleeps that cfg_pause asks for, through a nanosleep of the test's own
// that takes the place of the system's in this binary. While sleepFd is
// open, each sleep writes its seconds there as it is asked for; the first
// is cut short by a SIGINT with three seconds still to go, as a Ctrl-C in
// the middle of the pause would, and the later ones return at once.
// Otherwise the system's nanosleep does the work.
int sleepFd = -1;
int sleepsAsked;

} // namespace

extern "C" int nanosleep(const struct timespec *req, struct timespec *rem)
{
    if (sleepFd < 0) {
        using Sleep = int (*)(const struct timespec *, struct timespec *);
        Sleep real = reinterpret_cast<Sleep>(dlsym(RTLD_NEXT, "nanosleep"));
        return real != nullptr ? real(req, rem) : -1;
    }
    std::string asked = std::to_string((long)req->tv_sec) + (req->tv_nsec != 0 ? "+ " : " ");
    if (write(sleepFd, asked.data(), asked.size()) != (ssize_t)asked.size())
        _exit(98);
    if (++sleepsAsked > 1)
        return 0;
    raise(SIGINT);
    if (rem != nullptr) {
        rem->tv_sec = 3;
        rem->tv_nsec = 0;
    }
    errno = EINTR;
    return -1;
}

namespace
{

// A pause of five seconds with a SIGINT in it: while an operation runs, the
// interrupt is refused and the pause sleeps the three seconds left, then
// returns; otherwise the process ends at once with the signal's number.
TEST(ConsolePause, RefusedInterruptSleepsOutTheRest)
{
    const struct {
        const char *name;
        int inProgress;
        int status;
        const char *sleeps;
        const char *shown;
    } cases[] = {
        {"refused", 1, 0, "5 3 ", "TARN operation is in progress, cannot abort, please wait...\n"},
        {"accepted", 0, SIGINT, "5 ", "User Interrupt, exiting tarncfg.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int errPipe[2], sleepPipe[2];
        ASSERT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(sleepPipe, O_CLOEXEC), 0);
        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(errPipe[1], STDERR_FILENO);
            setsighandler();
            workInProgress = c.inProgress;
            sleepFd = sleepPipe[1];
            cfg_pause(5);
            _exit(0);
        }
        close(errPipe[1]);
        close(sleepPipe[1]);
        std::string err, seen;
        char buf[512];
        ssize_t n;
        while ((n = read(errPipe[0], buf, sizeof buf)) > 0)
            err.append(buf, n);
        while ((n = read(sleepPipe[0], buf, sizeof buf)) > 0)
            seen.append(buf, n);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(errPipe[0]);
        close(sleepPipe[0]);
        ASSERT_TRUE(WIFEXITED(status)) << err;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << err;
        EXPECT_EQ(err.rfind(c.shown, 0), 0u) << err;
        EXPECT_EQ(seen, c.sleeps);
    }
}

} // namespace
