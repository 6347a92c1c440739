/* End-to-end test sessions: a command run on a fresh pseudo-terminal inside
 * the simulated host, with waits for text, typed lines, echo checks and the
 * exit status. Every failed wait reports the whole transcript through gtest.
 *
 *   PtyOptions opt;
 *   opt.argv = {"/usr/sbin/tarncfg", "-install"};
 *   PtyHandle session = pty_open(opt);
 *   PtySession *s = session.get();
 *   ASSERT_TRUE(pty_expect(s, "Tree Name"));
 *   pty_type(s, "yes");
 *   EXPECT_EQ(pty_wait(s), 0);
 *
 * The terminal keeps its usual settings: output line ends arrive as "\r\n",
 * and typed text comes back while ECHO is on. */
#ifndef TARN_PTY_SESSION_H
#define TARN_PTY_SESSION_H

#include <stddef.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#define PTY_TIMEOUT_MS 20000

typedef struct PtyOptions {
    std::vector<std::string> argv;                        /* argv[0] searched in PATH */
    std::vector<std::pair<std::string, std::string>> env; /* set or replaced */
    std::vector<std::string> unsetEnv;                    /* removed */
    int uid = -1;                /* >= 0: run as this user (e.g. 65534), no groups */
    int gid = -1;                /* with uid: this group, the uid's number when -1 */
    bool separateStderr = false; /* stderr to a pipe instead of the terminal */
    std::string cwd;             /* empty: the test's own */
} PtyOptions;

typedef struct PtySession {
    pid_t pid;            /* the command; also its session and group */
    int master;           /* the terminal's master side */
    int errPipe;          /* read end of stderr with separateStderr, else -1 */
    std::string shown;    /* every byte the terminal showed */
    std::string errShown; /* every byte written to the stderr pipe */
    std::string typed;    /* every byte sent, for the transcript */
    size_t mark;          /* pty_expect looks at shown from here on */
    size_t errMark;       /* pty_expect_stderr looks at errShown from here on */
    bool exited;
    int status;          /* exit code, or 128 + signal */
    std::string command; /* argv joined, for the transcript */
} PtySession;

/* Starts the command with the terminal as its controlling terminal (new
 * session). Returns null after a gtest failure when it cannot start; a
 * command that cannot be executed exits with status 127. */
PtySession *pty_start(const PtyOptions &opt);

/* Waits until text appears in what was shown since the mark; then moves
 * the mark past it. false, with the transcript as a gtest failure, when the
 * timeout passes or the terminal closes first. */
bool pty_expect(PtySession *s, const std::string &text, int timeoutMs = PTY_TIMEOUT_MS);
/* The same for the stderr pipe of a session with separateStderr. */
bool pty_expect_stderr(PtySession *s, const std::string &text, int timeoutMs = PTY_TIMEOUT_MS);
/* Moves the mark to the end of what has been shown so far. */
void pty_mark(PtySession *s);
/* Sends bytes as they are (e.g. "\x03" for an interrupt). */
bool pty_send(PtySession *s, const std::string &bytes);
/* Types a line: the text and "\n". */
bool pty_type(PtySession *s, const std::string &line);

/* Everything shown so far (raw bytes), after reading what is waiting. */
const std::string &pty_output(PtySession *s);
/* Everything the command wrote to the stderr pipe so far. */
const std::string &pty_stderr(PtySession *s);
/* The length of pty_output now: a point to look for echoes after. */
size_t pty_pos(PtySession *s);

/* Whether the terminal has ECHO set now. */
bool pty_echo_on(PtySession *s);
/* Whether text appears in what was shown from offset from on. */
bool pty_echoed(PtySession *s, size_t from, const std::string &text);

/* Waits for the command to end and returns its exit code, or 128 + signal.
 * On timeout: a gtest failure with the transcript, the command's process
 * group is killed, and -1 is returned. */
int pty_wait(PtySession *s, int timeoutMs = PTY_TIMEOUT_MS);
/* Sends sig to the command. */
bool pty_signal(PtySession *s, int sig);
/* The command line, what was typed and everything shown, for messages. */
std::string pty_transcript(PtySession *s);
/* Kills the command's process group if it still runs and frees the session. */
void pty_close(PtySession *s);

/* Owns a session: pty_close runs when the handle leaves its scope, also when
 * a failed ASSERT returns early, so no session leaks and no command outlives
 * its test. reset() closes it at a chosen point. */
struct PtyCloser {
    void operator()(PtySession *s) const
    {
        pty_close(s);
    }
};
typedef std::unique_ptr<PtySession, PtyCloser> PtyHandle;

/* pty_start into a handle; an empty handle when it cannot start. */
inline PtyHandle pty_open(const PtyOptions &opt)
{
    return PtyHandle(pty_start(opt));
}

#endif
