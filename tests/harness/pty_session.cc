/* Pseudo-terminal sessions for end-to-end tests: start, read with
 * deadlines, type, look at the echo flag, reap. Output is pumped into the
 * session's buffers whenever a call waits, so a chatty command never stalls
 * on a full terminal. */
#include "pty_session.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Runs a command on a pseudo-terminal and lets a test converse with it. pty_start forks the child
// and returns a heap-allocated session, which the other calls share and pty_close frees. Output
// travels from the terminal's master side and the optional stderr pipe through pump and drain into
// two growing buffers; expectations search a buffer from its mark and move the mark past the
// match. A descriptor of -1 means that stream has closed. Once exited is set the child has been
// reaped, and its pid must no longer be signalled.
extern char **environ;

// Monotonic, so a change of the wall clock cannot stretch or cut short a deadline.
static long long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* Non-printing bytes as escapes, so a transcript reads as text. */
static std::string visible(const std::string &bytes)
{
    std::string out;
    // Unsigned matters here: a negative char passed to %02x would print as ffffffff instead of ff.
    for (unsigned char c : bytes) {
        if (c == '\n') {
            // The escape is followed by a real line break, so the transcript keeps the layout of
            // the output.
            out += "\\n\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t' || (c >= 0x20 && c < 0x7f)) {
            out += (char)c;
        } else {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// Formats only what has already been collected and does not pump, so a failure message shows the
// state the failing check saw.
std::string pty_transcript(PtySession *s)
{
    std::string t = "command: " + s->command + "\n";
    t += "typed:\n" + visible(s->typed) + "\n";
    t += "shown (" + std::to_string(s->shown.size()) + " bytes, mark at " +
         std::to_string(s->mark) + "):\n" + visible(s->shown) + "\n";
    if (s->errPipe >= 0 || !s->errShown.empty())
        t += "stderr:\n" + visible(s->errShown) + "\n";
    if (s->exited)
        t += "exit status: " + std::to_string(s->status) + "\n";
    return t;
}

/* Reads what is waiting on fd into out; -1 once the other side closed. */
static int drain(int fd, std::string *out)
{
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out->append(buf, (size_t)n);
            continue;
        }
        // Interrupted before any byte came, so the read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        return -1; /* EOF, or EIO when no slave is left open */
    }
}

/* Waits up to timeoutMs for output, reading everything that comes. */
static void pump(PtySession *s, int timeoutMs)
{
    struct pollfd fds[2];
    int n = 0;
    if (s->master >= 0)
        fds[n++] = {s->master, POLLIN, 0};
    if (s->errPipe >= 0)
        fds[n++] = {s->errPipe, POLLIN, 0};
    // With both streams closed there is nothing to poll; sleeping keeps loops such as the one in
    // pty_wait from spinning until the child is reaped.
    if (n == 0) {
        if (timeoutMs > 0)
            usleep((useconds_t)timeoutMs * 1000);
        return;
    }
    // A timeout and an interrupted poll both just return; callers that wait longer loop on their
    // own deadline.
    if (poll(fds, (nfds_t)n, timeoutMs) <= 0)
        return;
    for (int i = 0; i < n; i++) {
        // Any event counts, not just POLLIN: a hangup also has to reach drain, which collects the
        // last bytes and then reports the close.
        if (fds[i].revents == 0)
            continue;
        bool isMaster = fds[i].fd == s->master;
        if (drain(fds[i].fd, isMaster ? &s->shown : &s->errShown) < 0) {
            close(fds[i].fd);
            (isMaster ? s->master : s->errPipe) = -1;
        }
    }
}

// Collects the child's status once and returns true from then on. With WNOHANG, false means it is
// still running; with 0 the call blocks until it ends. The early return keeps waitpid away from a
// pid the system may have reused.
static bool reap(PtySession *s, int options)
{
    if (s->exited)
        return true;
    int st;
    pid_t r;
    do
        r = waitpid(s->pid, &st, options);
    while (r < 0 && errno == EINTR);
    if (r != s->pid)
        return false;
    s->exited = true;
    // Shell convention: exit(3) gives 3, death by SIGKILL gives 128 + 9 = 137.
    s->status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return true;
}

static void set_cloexec(int fd)
{
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

static void set_nonblock(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Copies the current environment without the names to be unset or overridden, then appends the
// overrides. With TERM=xterm inherited and TERM set to dumb in opt.env, the old entry is dropped,
// so only TERM=dumb remains. A name in both lists ends up set.
static std::vector<std::string> build_env(const PtyOptions &opt)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const std::string &u : opt.unsetEnv)
            drop = drop || u == name;
        for (const auto &kv : opt.env)
            drop = drop || kv.first == name;
        if (!drop)
            env.push_back(entry);
    }
    for (const auto &kv : opt.env)
        env.push_back(kv.first + "=" + kv.second);
    return env;
}

/* In the child: own session with the terminal as controlling terminal,
 * standard streams on it (stderr on the pipe if asked), then exec. */
static void start_child(const PtyOptions &opt, int slave, int errWrite, char **argv, char **envp)
{
    // setsid must come first, as only a session leader without a terminal can acquire one. It also
    // makes the child's pid its process group id, which the kill(-pid) calls rely on.
    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) < 0)
        _exit(126);
    // dup2 leaves close-on-exec off on the copies, so streams 0 to 2 survive the exec although the
    // originals do not.
    if (dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(errWrite >= 0 ? errWrite : slave, 2) < 0)
        _exit(126);
    if (slave > 2)
        close(slave);
    if (errWrite > 2)
        close(errWrite);
    // An ignored signal stays ignored across exec, so the command gets the default back even if
    // the test process ignores SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0)
        _exit(126);
    if (opt.uid >= 0) {
        gid_t gid = (gid_t)(opt.gid >= 0 ? opt.gid : opt.uid);
        // The order is required: after setuid gives up root, the groups could no longer be
        // changed.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid((uid_t)opt.uid) != 0)
            _exit(126);
    }
    execvpe(argv[0], argv, envp);
    static const char msg[] = "pty_start: cannot execute the command\n";
    ssize_t ignored = write(2, msg, sizeof msg - 1);
    (void)ignored;
    // 127 means the exec failed, 126 that an earlier set-up step did.
    _exit(127);
}

// Returns null after recording a test failure if the session cannot be set up; otherwise the
// caller owns the session until pty_close.
PtySession *pty_start(const PtyOptions &opt)
{
    if (opt.argv.empty()) {
        ADD_FAILURE() << "pty_start: no command";
        return nullptr;
    }
    // The pointer arrays below borrow from these strings and from opt.argv, so neither may change
    // before the fork.
    std::vector<std::string> envStrings = build_env(opt);
    std::vector<char *> argv, envp;
    for (const std::string &a : opt.argv)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : envStrings)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    int master, slave;
    struct winsize ws = {24, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        ADD_FAILURE() << "pty_start: openpty: " << strerror(errno);
        return nullptr;
    }
    set_cloexec(master);
    set_cloexec(slave);
    int errp[2] = {-1, -1};
    if (opt.separateStderr && pipe2(errp, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pty_start: pipe: " << strerror(errno);
        close(master);
        close(slave);
        return nullptr;
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        start_child(opt, slave, errp[1], argv.data(), envp.data());
    // The parent must drop its copies of the child's ends. While it held them, the master would
    // not report a hangup nor the pipe end of file when the command finishes.
    close(slave);
    if (errp[1] >= 0)
        close(errp[1]);
    if (pid < 0) {
        ADD_FAILURE() << "pty_start: fork: " << strerror(errno);
        close(master);
        if (errp[0] >= 0)
            close(errp[0]);
        return nullptr;
    }
    // drain reads until EAGAIN, so on a blocking descriptor it would hang once the waiting output
    // ran out.
    set_nonblock(master);
    if (errp[0] >= 0)
        set_nonblock(errp[0]);

    PtySession *s = new PtySession();
    s->pid = pid;
    s->master = master;
    s->errPipe = errp[0];
    s->mark = 0;
    s->errMark = 0;
    s->exited = false;
    s->status = -1;
    for (const std::string &a : opt.argv)
        s->command += (s->command.empty() ? "" : " ") + a;
    return s;
}

/* Waits until text appears in *buffer from *mark on, then moves the mark
 * past it; a gtest failure named after what with the transcript when the
 * timeout passes or the output ends first. */
static bool waitForText(PtySession *s, const std::string *buffer, size_t *mark,
                        const std::string &text, int timeoutMs, const char *what)
{
    long long deadline = now_ms() + timeoutMs;
    for (;;) {
        // Searched before the deadline is checked, so text already collected matches even with a
        // timeout of 0, and the output of the last pump still counts.
        size_t at = buffer->find(text, *mark);
        if (at != std::string::npos) {
            *mark = at + text.size();
            return true;
        }
        long long left = deadline - now_ms();
        bool open = buffer == &s->shown ? s->master >= 0 : s->errPipe >= 0;
        if (left <= 0 || !open)
            break;
        // Slices of at most 100 ms; with 30 ms left it waits no longer than 30.
        pump(s, (int)(left < 100 ? left : 100));
        if (s->master >= 0)
            reap(s, WNOHANG);
    }
    reap(s, WNOHANG);
    bool closed = buffer == &s->shown ? s->master < 0 : s->errPipe < 0;
    const char *source = buffer == &s->shown ? "terminal" : "stderr pipe";
    ADD_FAILURE() << what << ": \"" << visible(text) << "\" not shown "
                  << (closed ? std::string("before the ") + source + " closed"
                             : std::string("within the timeout"))
                  << "\n"
                  << pty_transcript(s);
    return false;
}

bool pty_expect(PtySession *s, const std::string &text, int timeoutMs)
{
    return waitForText(s, &s->shown, &s->mark, text, timeoutMs, "pty_expect");
}

bool pty_expect_stderr(PtySession *s, const std::string &text, int timeoutMs)
{
    return waitForText(s, &s->errShown, &s->errMark, text, timeoutMs, "pty_expect_stderr");
}

// Collects waiting output first, so a later pty_expect matches only what is read after this call.
// The stderr mark stays where it is.
void pty_mark(PtySession *s)
{
    pty_output(s);
    s->mark = s->shown.size();
}

bool pty_send(PtySession *s, const std::string &bytes)
{
    size_t done = 0;
    long long deadline = now_ms() + PTY_TIMEOUT_MS;
    while (done < bytes.size() && s->master >= 0) {
        ssize_t n = write(s->master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            // Only the bytes the terminal accepted are recorded, since a write may be partial.
            s->typed.append(bytes, done, (size_t)n);
            done += (size_t)n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR) && now_ms() < deadline) {
            // A full input queue may mean the command is itself blocked on output; reading that
            // output lets it get back to its input.
            pump(s, 10);
        } else {
            break;
        }
    }
    if (done == bytes.size())
        return true;
    ADD_FAILURE() << "pty_send: could not send \"" << visible(bytes) << "\"\n" << pty_transcript(s);
    return false;
}

bool pty_type(PtySession *s, const std::string &line)
{
    return pty_send(s, line + "\n");
}

// The reference is to the live buffer: later calls append to it, and pty_close ends its life.
const std::string &pty_output(PtySession *s)
{
    pump(s, 0);
    return s->shown;
}

const std::string &pty_stderr(PtySession *s)
{
    pump(s, 0);
    return s->errShown;
}

size_t pty_pos(PtySession *s)
{
    return pty_output(s).size();
}

bool pty_echo_on(PtySession *s)
{
    struct termios t;
    if (s->master < 0 || tcgetattr(s->master, &t) != 0) {
        ADD_FAILURE() << "pty_echo_on: the terminal is gone\n" << pty_transcript(s);
        return false;
    }
    // The terminal's settings are shared by both sides, so asking the master shows what the
    // command has set on its own side.
    return (t.c_lflag & ECHO) != 0;
}

// Looks from a position such as pty_pos gave earlier, without waiting and without moving the mark.
bool pty_echoed(PtySession *s, size_t from, const std::string &text)
{
    pty_output(s);
    return from <= s->shown.size() && s->shown.find(text, from) != std::string::npos;
}

// Returns the exit status as reap encodes it, or -1 after a timeout, when the command has been
// killed and reaped.
int pty_wait(PtySession *s, int timeoutMs)
{
    long long deadline = now_ms() + timeoutMs;
    while (!reap(s, WNOHANG)) {
        long long left = deadline - now_ms();
        if (left <= 0) {
            ADD_FAILURE() << "pty_wait: the command did not end within " << timeoutMs << " ms\n"
                          << pty_transcript(s);
            kill(-s->pid, SIGKILL);
            // The group kill fails if the child has not reached setsid yet; this one then still
            // ends it.
            kill(s->pid, SIGKILL);
            reap(s, 0);
            return -1;
        }
        pump(s, (int)(left < 20 ? left : 20));
    }
    /* Take what is still buffered; a daemon the command left behind may
     * hold the terminal open, so do not wait for it to close. */
    for (int i = 0; i < 5 && (s->master >= 0 || s->errPipe >= 0); i++)
        pump(s, 10);
    return s->status;
}

// Signals the command's own process, not its group, and refuses once it has been reaped.
bool pty_signal(PtySession *s, int sig)
{
    return !s->exited && kill(s->pid, sig) == 0;
}

void pty_close(PtySession *s)
{
    if (s == nullptr)
        return;
    if (!s->exited) {
        kill(-s->pid, SIGKILL);
        kill(s->pid, SIGKILL);
        // Blocks until the killed child is collected, so that no zombie outlives the session.
        reap(s, 0);
    }
    if (s->master >= 0)
        close(s->master);
    if (s->errPipe >= 0)
        close(s->errPipe);
    delete s;
}
