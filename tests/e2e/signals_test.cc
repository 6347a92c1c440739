/* Signals that end or stop the tool while it waits for a password: the
 * terminal gets its echo back before the signal takes its course, the tool
 * ends by that same signal, and a stopped and continued tool shows its prompt
 * again with echo off and goes on reading. SIGTERM and SIGHUP (a closed
 * terminal too) during a module's operation are held: the operation
 * finishes, no further module starts, and the tool ends with 128 + the
 * signal after the restarts of an interrupt; at other times they end it at
 * once. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "log_listener.h"
#include "run_scenario.h"

using namespace runscn;

namespace
{

const char PW_PROMPT[] = "Enter the password for CN=admin.O=corp:";
const char HELPER_PROMPT[] = "Enter the password for CN=x.O=corp:";
const char JOB_PID[] = "/root/job.pid";

/* The account module from a named file without -k: the first thing asked
 * is the password. */
const std::vector<std::string> kAccountArgs = {TOOL, "-install", "-m", "pellam", "-f", INSTALL_INP};

PtySession *startOn(const std::vector<std::string> &argv)
{
    PtyOptions opt;
    opt.argv = argv;
    opt.env.push_back({"EDITOR", EDITOR});
    return pty_start(opt);
}

/* The account module's run as a job of the test shell, which writes the
 * job's pid to JOB_PID and reports its stops and ends. */
PtySession *startAccountJob()
{
    std::vector<std::string> argv = {JOBSHELL_PATH, JOB_PID};
    argv.insert(argv.end(), kAccountArgs.begin(), kAccountArgs.end());
    return startOn(argv);
}

/* Keeps the terminal's slave side open, so that its settings can still be
 * read once the tool has ended. */
int holdTerminal(PtySession *s)
{
    int fd = open(ptsname(s->master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

/* Every signal whose default action ends the process, SIGINT and SIGQUIT
 * aside (the interrupt handler's) and SIGKILL, which nothing can catch: the
 * faults and abort()'s signal among them, which come back with their
 * default action from the handler itself. */
TEST(PasswordSignals, EndingSignalsGiveTheEchoBack)
{
    /* the faults would leave core files in the simulated host */
    struct rlimit noCore = {0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
    const struct {
        const char *name;
        int sig;
        bool helper; /* the plug-ins' password dialogue instead of the collection's */
        const char *prompt;
    } cases[] = {
        {"SIGTERM", SIGTERM, false, PW_PROMPT},
        {"SIGHUP", SIGHUP, false, PW_PROMPT},
        {"SIGALRM", SIGALRM, false, PW_PROMPT},
        {"SIGUSR1", SIGUSR1, false, PW_PROMPT},
        {"SIGUSR2", SIGUSR2, false, PW_PROMPT},
        {"SIGPIPE", SIGPIPE, false, PW_PROMPT},
        {"SIGPWR", SIGPWR, false, PW_PROMPT},
        {"SIGXCPU", SIGXCPU, false, PW_PROMPT},
        {"SIGXFSZ", SIGXFSZ, false, PW_PROMPT},
        {"SIGVTALRM", SIGVTALRM, false, PW_PROMPT},
        {"SIGPROF", SIGPROF, false, PW_PROMPT},
        {"SIGIO", SIGIO, false, PW_PROMPT},
        {"SIGSTKFLT", SIGSTKFLT, false, PW_PROMPT},
        {"SIGRTMIN", SIGRTMIN, false, PW_PROMPT},
        {"SIGRTMAX", SIGRTMAX, false, PW_PROMPT},
        {"SIGSEGV", SIGSEGV, false, PW_PROMPT},
        {"SIGBUS", SIGBUS, false, PW_PROMPT},
        {"SIGFPE", SIGFPE, false, PW_PROMPT},
        {"SIGILL", SIGILL, false, PW_PROMPT},
        {"SIGTRAP", SIGTRAP, false, PW_PROMPT},
        {"SIGSYS", SIGSYS, false, PW_PROMPT},
        {"SIGABRT", SIGABRT, false, PW_PROMPT},
        {"SIGTERM at a plug-in's prompt", SIGTERM, true, HELPER_PROMPT},
        {"SIGUSR1 at a plug-in's prompt", SIGUSR1, true, HELPER_PROMPT},
        {"SIGSEGV at a plug-in's prompt", SIGSEGV, true, HELPER_PROMPT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetHost();
        std::vector<std::string> argv = kAccountArgs;
        if (c.helper) {
            ASSERT_TRUE(sandbox_writeFile(SIM_HELPERS_DIR "/tarn_install",
                                          "cfg_getpassword CN=x.O=corp\n"));
            argv = {TOOL, "-install", "-m", "tarn", "-f", INSTALL_INP, "-k", PASSWORD};
        }
        PtyHandle session(startOn(argv));
        PtySession *s = session.get();
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(pty_expect(s, c.prompt));
        EXPECT_FALSE(pty_echo_on(s));
        int held = holdTerminal(s);
        pty_signal(s, c.sig);
        EXPECT_EQ(pty_wait(s), 128 + c.sig);
        EXPECT_TRUE(pty_echo_on(s)) << "the tool ended with echo off";
        close(held);
        session.reset();
        EXPECT_FALSE(contains(joinLines(sandbox_traceLines()), "pellam_sso_install"));
    }
}

/* Stops under job control: typed ^Z, SIGTTIN and SIGTTOU sent, and a tool
 * continued in the background, which stops again when it wants the terminal
 * and goes on once it is back in the foreground. */
TEST(PasswordSignals, StoppedAndContinuedReadGoesOn)
{
    const struct {
        const char *name;
        const char *typed; /* sent on the terminal, else sig to the job */
        int sig;
        bool background;
    } cases[] = {
        {"^Z", "\x1a", SIGTSTP, false},
        {"SIGTTIN", nullptr, SIGTTIN, false},
        {"SIGTTOU", nullptr, SIGTTOU, false},
        {"^Z, then bg", "\x1a", SIGTSTP, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetHost();
        PtyHandle session(startAccountJob());
        PtySession *s = session.get();
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(pty_expect(s, PW_PROMPT));
        EXPECT_FALSE(pty_echo_on(s));
        if (c.typed != nullptr) {
            pty_send(s, c.typed);
        } else {
            pid_t job = (pid_t)atol(sandbox_readFile(JOB_PID).c_str());
            ASSERT_GT(job, 0);
            ASSERT_EQ(kill(job, c.sig), 0);
        }
        ASSERT_TRUE(pty_expect(s, "jobshell: stopped by signal " + std::to_string(c.sig) + "\r\n"));
        EXPECT_TRUE(pty_echo_on(s)) << "stopped with echo off";
        if (c.background) {
            /* in the background the tool cannot turn echo off: it stops */
            pty_type(s, "bg");
            ASSERT_TRUE(
                pty_expect(s, "jobshell: stopped by signal " + std::to_string(SIGTTOU) + "\r\n"));
            EXPECT_TRUE(pty_echo_on(s));
        }
        pty_type(s, "fg");
        ASSERT_TRUE(pty_expect(s, PW_PROMPT)) << "prompt not shown again";
        EXPECT_FALSE(pty_echo_on(s)) << "echo on at the prompt shown again";
        size_t from = pty_pos(s);
        int held = holdTerminal(s);
        pty_type(s, "After-Stop7");
        EXPECT_EQ(pty_wait(s), 0) << pty_transcript(s);
        EXPECT_TRUE(pty_echo_on(s));
        EXPECT_FALSE(pty_echoed(s, from, "After-Stop7"));
        EXPECT_EQ(countOf(pty_output(s), PW_PROMPT), 2) << pty_transcript(s);
        close(held);
        session.reset();
        EXPECT_TRUE(contains(joinLines(sandbox_traceLines()), pwTag("After-Stop7")));
    }
}

/* The state letter of a process in /proc, '?' when it is gone. */
char procState(pid_t pid)
{
    std::string stat = sandbox_readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(") ");
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

/* Another job takes the foreground while the tool waits at the prompt with
 * echo off, and a line is typed: the tool's read from the background stops
 * it, and it puts the terminal back first, from the background, without
 * being stopped or held there itself. */
TEST(PasswordSignals, ForegroundTakenAwayStopsTheToolWithEchoOn)
{
    resetHost();
    PtyHandle session(startAccountJob());
    PtySession *s = session.get();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pty_expect(s, PW_PROMPT));
    EXPECT_FALSE(pty_echo_on(s));
    pid_t job = (pid_t)atol(sandbox_readFile(JOB_PID).c_str());
    ASSERT_GT(job, 0);
    /* the job is in a group of its own, which closing the session misses */
    struct KillJob {
        pid_t group;
        ~KillJob()
        {
            kill(-group, SIGKILL);
        }
    } killJob = {job};

    ASSERT_TRUE(pty_signal(s, SIGUSR1));
    ASSERT_TRUE(pty_expect(s, "jobshell: took the terminal\r\n"));
    pty_type(s, "Typed-In-Background");
    ASSERT_TRUE(
        pty_expect(s, "jobshell: stopped by signal " + std::to_string(SIGTTIN) + "\r\n", 10000))
        << "the tool did not stop (state " << procState(job) << ", echo "
        << (pty_echo_on(s) ? "on" : "off") << ")";
    EXPECT_EQ(procState(job), 'T');
    EXPECT_TRUE(pty_echo_on(s)) << "stopped with echo off";
}

/* A signal the caller had ignored (as nohup does) stays ignored at the
 * prompt: the read goes on. */
TEST(PasswordSignals, IgnoredSignalStaysIgnored)
{
    resetHost();
    PtyHandle session(startOn(
        {"sh", "-c",
         "trap '' HUP; exec /usr/sbin/tarncfg -install -m pellam -f " + std::string(INSTALL_INP)}));
    PtySession *s = session.get();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pty_expect(s, PW_PROMPT));
    pty_signal(s, SIGHUP);
    size_t from = pty_pos(s);
    pty_type(s, "Kept-Going3");
    EXPECT_EQ(pty_wait(s), 0) << pty_transcript(s);
    EXPECT_FALSE(pty_echoed(s, from, "Kept-Going3"));
    EXPECT_EQ(countOf(pty_output(s), PW_PROMPT), 1) << pty_transcript(s);
    session.reset();
    EXPECT_TRUE(contains(joinLines(sandbox_traceLines()), pwTag("Kept-Going3")));
}

const char REFUSED[] = "TARN operation is in progress, cannot abort, please wait...";

/* Whether process pid waits for the store's lock (as a reader or a writer)
 * behind the one that sandbox_lockStore holds, as /proc/locks shows it;
 * false when it does not within 20 seconds. */
bool waitsForTheStore(pid_t pid)
{
    const std::string id = " " + std::to_string(pid) + " ";
    for (int i = 0; i < 2000; i++) {
        std::string locks = sandbox_readFile("/proc/locks");
        if (contains(locks, "-> FLOCK  ADVISORY  READ" + id) ||
            contains(locks, "-> FLOCK  ADVISORY  WRITE" + id))
            return true;
        usleep(10000);
    }
    return false;
}

/* The server's operation, the first of three, is under way when the signal
 * comes: it waits for the store (whose lock the test holds) or at a
 * plug-in's password prompt. It finishes; the account and sync modules are
 * never started; the restarts of an interrupt run; the status is 128 + the
 * signal, and the record's last line names it. */
TEST(HeldSignals, SignalDuringAnOperationWaitsForItsEnd)
{
    const struct {
        const char *name;
        int sig;
        bool atPrompt;      /* at the plug-in's prompt, else waiting for the store */
        bool closeTerminal; /* the terminal's master closed instead of a kill */
        bool fails;         /* the server's operation fails */
        bool named;         /* the values from -f, else from the editor */
    } cases[] = {
        {"SIGTERM while the operation waits for the store", SIGTERM, false, false, false, true},
        {"SIGHUP while the operation waits for the store", SIGHUP, false, false, false, true},
        {"the terminal closed while the operation waits", SIGHUP, false, true, false, true},
        {"SIGTERM at the plug-in's password prompt", SIGTERM, true, false, false, true},
        {"a failed operation with -f: its message, no further module", SIGTERM, true, false, true,
         true},
        {"a failed operation: no retry question", SIGTERM, true, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetHost();
        int log = loglisten::listenLog();
        ASSERT_TRUE(
            sandbox_writeFile(SIM_HELPERS_DIR "/tarn_install", "cfg_getpassword CN=x.O=corp\n"));
        if (c.fails)
            scriptResults("tarn_install", "7\n");
        if (!c.named)
            scriptEditor();
        std::vector<std::string> argv = {TOOL, "-install", "-k", PASSWORD};
        if (c.named)
            argv.insert(argv.begin() + 2, {"-f", INSTALL_INP});
        PtyHandle session(startOn(argv));
        PtySession *s = session.get();
        ASSERT_NE(s, nullptr);
        if (!c.named) {
            ASSERT_TRUE(pty_expect(s, "Type 'exit' to quit or press <Enter> to continue ..."));
            pty_type(s, "");
        }
        ASSERT_TRUE(pty_expect(s, HELPER_PROMPT));
        int held = holdTerminal(s);
        int store = -1;
        if (!c.atPrompt) {
            shell("mkdir -p /etc/opt/tarn");
            store = sandbox_lockStore();
            ASSERT_GE(store, 0);
            /* a new tree: the plug-in's password is typed twice */
            pty_type(s, "Helper-PW1");
            ASSERT_TRUE(pty_expect(s, "Re-enter the password for CN=x.O=corp:"));
            pty_type(s, "Helper-PW1");
            ASSERT_TRUE(waitsForTheStore(s->pid)) << pty_transcript(s);
        }
        if (c.closeTerminal) {
            close(s->master);
            s->master = -1;
        } else {
            ASSERT_TRUE(pty_signal(s, c.sig));
            ASSERT_TRUE(pty_expect(s, REFUSED));
        }
        if (store >= 0)
            close(store);
        EXPECT_EQ(pty_wait(s), 128 + c.sig) << pty_transcript(s);
        if (!c.closeTerminal) {
            EXPECT_TRUE(pty_echo_on(s));
            std::string shown = pty_output(s);
            EXPECT_EQ(contains(shown, "Failed in Install of module: 'tarn'."), c.fails && c.named)
                << shown;
            EXPECT_FALSE(contains(shown, "Retry the operation")) << shown;
        }
        close(held);
        pid_t pid = s->pid;
        session.reset();

        std::string trace = joinLines(sandbox_traceLines());
        EXPECT_TRUE(contains(trace, "tarn_install ")) << trace;
        EXPECT_FALSE(contains(trace, "pellam_sso_install")) << trace;
        EXPECT_FALSE(contains(trace, "xq_install")) << trace;
        EXPECT_TRUE(contains(trace, "service nscd start")) << trace;
        if (c.atPrompt) {
            EXPECT_TRUE(contains(trace, "helper cfg_getpassword \"CN=x.O=corp\" -> -1")) << trace;
        }
        /* the server's operation came to its end: the server is configured
         * unless it failed */
        EXPECT_EQ(sandbox_sh("/usr/sbin/tarncfg -q tarn") == 0, !c.fails);
        std::vector<std::string> texts = loglisten::recordTexts(loglisten::drainLog(log), pid);
        close(log);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[1], std::string("mode=install user=root sudo_user=- modules=tarn tarn=") +
                                (c.fails ? "failed" : "ok") +
                                " end=signal signal=" + (c.sig == SIGTERM ? "SIGTERM" : "SIGHUP") +
                                " status=" + std::to_string(128 + c.sig));
    }
}

/* With no operation under way (at the retry question after a failed one),
 * SIGTERM and SIGHUP end the tool at once, as without the handler: killed
 * by the signal, no restarts, no last line in the record. */
TEST(HeldSignals, SignalAtOtherTimesEndsTheToolAtOnce)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        resetHost();
        int log = loglisten::listenLog();
        scriptEditor();
        scriptResults("tarn_install", "7\n");
        RunResult r = runTool({"-install", "-m", "tarn", "-m", "pellam", "-k", PASSWORD},
                              {{"Type 'exit' to quit or press <Enter> to continue ...", "", 0},
                               {"Retry the operation with new inputs? (y/n):", nullptr, sig}});
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_FALSE(contains(r.shown, REFUSED)) << r.shown;
        std::string trace = joinLines(sandbox_traceLines());
        EXPECT_FALSE(contains(trace, "service nscd start")) << trace;
        EXPECT_FALSE(contains(trace, "pellam_sso_install")) << trace;
        std::vector<std::string> texts = loglisten::recordTexts(loglisten::drainLog(log), r.pid);
        close(log);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], "mode=install user=root sudo_user=- asked=tarn,pellam");
    }
}

} // namespace
