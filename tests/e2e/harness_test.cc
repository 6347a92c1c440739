/* The end-to-end harness itself, driven with small shell programs: typing
 * and waiting, the echo checks a password prompt relies on, exit statuses,
 * stderr kept apart, failure reports with the transcript, and the sandbox
 * file helpers. */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "pty_session.h"
#include "sandbox_files.h"

// Drives real child programs on a pseudo-terminal and compares what they show, how they end and
// what they leave behind with exact expected values. Most tests build options, open a session, let
// expect calls wait for text and then take the exit status with pty_wait before checking the
// complete output. The session handle owns the PtySession, so the raw pointer s is used only until
// the handle is reset or reassigned. The sandbox test covers the file and trace helpers, and its
// last step has a command run on a terminal add to the same trace. The tests share no C++ state.
static PtyOptions shell(const std::string &script)
{
    PtyOptions opt;
    opt.argv = {"/bin/sh", "-c", script};
    return opt;
}

TEST(PtyHarness, TypedLineReachesTheProgramAndIsEchoed)
{
    PtyHandle session = pty_open(shell("printf 'name? '; read x; echo \"len=${#x}\"; exit 3"));
    PtySession *s = session.get();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pty_expect(s, "name? "));
    EXPECT_TRUE(pty_echo_on(s));
    // Taken before typing, so that the echo search below starts ahead of the echoed name; a
    // position read after the output has been consumed finds nothing, as the second echo check
    // shows.
    size_t before = pty_pos(s);
    ASSERT_TRUE(pty_type(s, "alice"));
    ASSERT_TRUE(pty_expect(s, "len=5\r\n"));
    /* the program never prints the name: only the terminal's echo can */
    EXPECT_TRUE(pty_echoed(s, before, "alice"));
    EXPECT_FALSE(pty_echoed(s, pty_pos(s), "alice"));
    EXPECT_EQ(pty_wait(s), 3);
    EXPECT_EQ(pty_output(s), "name? alice\r\nlen=5\r\n");
    session.reset();
}

TEST(PtyHarness, EchoIsOffWhileASecretIsRead)
{
    // Echo is switched off before the prompt is printed, so seeing the prompt proves that the
    // change has taken effect. Likewise it is back on before "got 9" appears. The bare echo
    // supplies the line break that the unechoed Enter did not.
    PtyHandle session = pty_open(shell("stty -echo; printf 'Password: '; read x; stty echo; echo;"
                                       " echo \"got ${#x}\"; read y; echo \"then $y\""));
    PtySession *s = session.get();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pty_expect(s, "Password: "));
    EXPECT_FALSE(pty_echo_on(s));
    size_t before = pty_pos(s);
    ASSERT_TRUE(pty_type(s, "s3cret-pw"));
    ASSERT_TRUE(pty_expect(s, "got 9\r\n"));
    EXPECT_FALSE(pty_echoed(s, before, "s3cret"));
    EXPECT_TRUE(pty_echo_on(s));
    ASSERT_TRUE(pty_type(s, "visible"));
    ASSERT_TRUE(pty_expect(s, "then visible"));
    EXPECT_TRUE(pty_echoed(s, before, "visible\r\n"));
    EXPECT_EQ(pty_wait(s), 0);
    session.reset();
}

TEST(PtyHarness, TerminalIsTheControllingTerminal)
{
    // Opening /dev/tty works only with a controlling terminal, and the && drops the fg line if it
    // fails. The tpgid is the terminal's foreground process group; its equality with $$ and the
    // session's pid shows that the shell leads that group.
    PtyHandle session =
        pty_open(shell("echo hi >/dev/tty && echo \"fg=$(ps -o tpgid= -p $$ | tr -d ' ')"
                       " me=$$\"; [ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo all-tty"));
    PtySession *s = session.get();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(pty_wait(s), 0);
    const std::string &out = pty_output(s);
    EXPECT_NE(out.find("hi\r\n"), std::string::npos) << out;
    std::string me = "me=" + std::to_string(s->pid);
    EXPECT_NE(out.find("fg=" + std::to_string(s->pid) + " " + me), std::string::npos) << out;
    EXPECT_NE(out.find("all-tty"), std::string::npos) << out;
    session.reset();
}

TEST(PtyHarness, ExitCodesAndSignals)
{
    /* clang-format off */
    static const struct { const char *script; int status; } rows[] = {
        {"exit 0",            0},
        {"exit 3",            3},
        {"exit 255",          255},
        {"kill -TERM $$",     128 + SIGTERM},
        {"kill -KILL $$",     128 + SIGKILL},
        {nullptr,             0},
    };
    /* clang-format on */
    for (int i = 0; rows[i].script; i++) {
        SCOPED_TRACE(rows[i].script);
        PtyHandle session = pty_open(shell(rows[i].script));
        PtySession *s = session.get();
        ASSERT_NE(s, nullptr);
        // A death by signal is reported as 128 plus the signal number, as shells do: SIGTERM is 15
        // and gives 143, SIGKILL is 9 and gives 137.
        EXPECT_EQ(pty_wait(s), rows[i].status);
        session.reset();
    }

    PtyOptions opt;
    // A program that cannot be executed still yields a session; the failure shows up only as exit
    // status 127 from the wait.
    opt.argv = {"/nonexistent/program"};
    PtyHandle session = pty_open(opt);
    PtySession *s = session.get();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(pty_wait(s), 127);
    session.reset();
}

TEST(PtyHarness, SignalReachesTheCommandAndCmdlineIsReadable)
{
    PtyOptions opt;
    opt.argv = {"/bin/sleep", "30"};
    PtyHandle session = pty_open(opt);
    PtySession *s = session.get();
    ASSERT_NE(s, nullptr);
    /* exec may not have happened yet: wait for the new program's cmdline,
     * as long as any other wait of the harness */
    const std::string want("/bin/sleep\0"
                           "30\0",
                           14);
    // The 14 bytes of the wanted text are 10 for the path, 2 for "30" and a NUL after each. The
    // length is explicit because a plain C string would stop at the first NUL, and the literal is
    // split because "\030" would be read as one octal escape.
    std::string cmdline;
    for (int i = 0; i < PTY_TIMEOUT_MS / 10 && cmdline != want; i++) {
        cmdline = sandbox_readFile("/proc/" + std::to_string(s->pid) + "/cmdline");
        if (cmdline != want)
            usleep(10000);
    }
    EXPECT_EQ(cmdline, want);
    EXPECT_TRUE(pty_signal(s, SIGTERM));
    EXPECT_EQ(pty_wait(s), 128 + SIGTERM);
    // Once the wait has collected the exit status there is no command left to signal, so the call
    // must report false.
    EXPECT_FALSE(pty_signal(s, SIGTERM));
    session.reset();
}

TEST(PtyHarness, StderrCanBeKeptApart)
{
    PtyOptions opt = shell("echo to-out; echo to-err >&2");
    opt.separateStderr = true;
    PtyHandle session = pty_open(opt);
    PtySession *s = session.get();
    ASSERT_NE(s, nullptr);
    // The pipe is no terminal, so the line ends in a bare "\n", while the same kind of output on
    // the terminal gets "\r\n".
    EXPECT_TRUE(pty_expect_stderr(s, "to-err\n"));
    /* the wait ends when the pipe closes, long before the timeout */
    EXPECT_NONFATAL_FAILURE(pty_expect_stderr(s, "to-err"), "before the stderr pipe closed");
    EXPECT_EQ(pty_wait(s), 0);
    EXPECT_EQ(pty_output(s), "to-out\r\n");
    EXPECT_EQ(pty_stderr(s), "to-err\n");
    session.reset();

    session = pty_open(shell("echo to-out; echo to-err >&2"));

    // The pointer must be fetched again, since the old one belonged to the session just replaced.
    // Without separateStderr both streams reach the terminal in the order written, and the
    // separate text stays empty.
    s = session.get();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(pty_wait(s), 0);
    EXPECT_EQ(pty_output(s), "to-out\r\nto-err\r\n");
    EXPECT_EQ(pty_stderr(s), "");
    session.reset();
}

TEST(PtyHarness, EnvironmentWorkingFolderAndUser)
{
    PtyOptions opt =
        shell("echo \"foo=$FOO home=${HOME-none} pwd=$(pwd) uid=$(id -u) gid=$(id -g)\"");
    opt.env = {{"FOO", "bar baz"}};
    opt.unsetEnv = {"HOME"};
    opt.cwd = "/var";
    // Only the user is set here, yet the expected output has the group 65534 as well.
    opt.uid = 65534;
    PtyHandle session = pty_open(opt);
    PtySession *s = session.get();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(pty_wait(s), 0);
    EXPECT_EQ(pty_output(s), "foo=bar baz home=none pwd=/var uid=65534 gid=65534\r\n");
    session.reset();
}

TEST(PtyHarness, ExpectMovesTheMarkAndReportsTheTranscript)
{
    // The final read keeps the shell alive, so the later search for "one" ends by timeout and not
    // because the terminal closed.
    PtyHandle session = pty_open(shell("echo 'one two one'; echo ready; read x"));
    PtySession *s = session.get();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pty_expect(s, "one"));
    ASSERT_TRUE(pty_expect(s, "two"));
    // Matches the second "one", because each successful expect moves the mark past its match.
    ASSERT_TRUE(pty_expect(s, "one"));
    ASSERT_TRUE(pty_expect(s, "ready"));

    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        /* shown before the mark: no longer found */
        EXPECT_FALSE(pty_expect(s, "one", 300));
    }
    ASSERT_EQ(failures.size(), 1);
    std::string msg = failures.GetTestPartResult(0).message();
    EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
    EXPECT_NE(msg.find("\"one\" not shown within the timeout"), std::string::npos) << msg;
    EXPECT_NE(msg.find("command: /bin/sh -c"), std::string::npos) << msg;
    // The report shows control characters as escapes, so the doubled backslashes look for a
    // literal \r\n in the message.
    EXPECT_NE(msg.find("one two one\\r\\n"), std::string::npos) << msg;

    pty_mark(s);
    ASSERT_TRUE(pty_type(s, "done"));
    EXPECT_EQ(pty_wait(s), 0);
    EXPECT_NONFATAL_FAILURE(pty_expect(s, "never"), "before the terminal closed");
    EXPECT_NE(pty_transcript(s).find("typed:\ndone\\n"), std::string::npos) << pty_transcript(s);
    session.reset();
}

TEST(PtyHarness, WaitTimeoutKillsTheCommand)
{
    PtyHandle session = pty_open(shell("echo started; sleep 30"));
    PtySession *s = session.get();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pty_expect(s, "started"));
    pid_t pid = s->pid;
    int status = 0;
    // Starts from status 0, so the -1 checked next can only come from the timed-out wait.
    EXPECT_NONFATAL_FAILURE(status = pty_wait(s, 300), "did not end within 300 ms");
    EXPECT_EQ(status, -1);
    // Signal 0 delivers nothing and only tests whether the process exists. An uncollected zombie
    // would still count as existing, so the command must be both killed and reaped.
    EXPECT_NE(kill(pid, 0), 0) << "the command still runs";
    session.reset();
}

TEST(SandboxFiles, ReadWriteAndTrace)
{
    const std::string path = "/var/lib/tarnsim/harness/deep/file.txt";
    // The explicit length 5 keeps the NUL inside the content: a, NUL, b, newline, c.
    ASSERT_TRUE(sandbox_writeFile(path, std::string("a\0b\nc", 5), 0600));
    bool ok = false;
    EXPECT_EQ(sandbox_readFile(path, &ok), std::string("a\0b\nc", 5));
    EXPECT_TRUE(ok);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(sandbox_exists(path));
    EXPECT_EQ(sandbox_readFile("/var/lib/tarnsim/harness/none", &ok), "");
    // The flag is what tells a missing file from an empty one, as both read as "".
    EXPECT_FALSE(ok);
    EXPECT_FALSE(sandbox_exists("/var/lib/tarnsim/harness/none"));

    ASSERT_TRUE(sandbox_writeFile(SANDBOX_TRACE, "wait 5\n\nservice x start 0\nlast"));
    // An empty line in the middle is kept, and so is a last line without a newline, giving four
    // entries.
    EXPECT_EQ(sandbox_traceLines(),
              (std::vector<std::string>{"wait 5", "", "service x start 0", "last"}));
    ASSERT_EQ(unlink(SANDBOX_TRACE), 0);
    EXPECT_TRUE(sandbox_traceLines().empty());

    /* the stand-ins append to the same trace */
    PtyHandle session = pty_open(shell("rpm -q TARNserv"));
    PtySession *s = session.get();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(pty_wait(s), 0);
    session.reset();
    EXPECT_EQ(sandbox_traceLines(), std::vector<std::string>{"rpm -q TARNserv"});
}
