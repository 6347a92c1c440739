/* The host's run lock, /run/tarncfg/lock: one run of an operation at a
 * time, whoever starts it; what another user plants at the lock's places is
 * refused and left as it is (and the old place in /run/lock is no concern);
 * a lock handed down through TARNCFG_LOCK_FD is taken over and kept from the
 * commands the tool starts; a forged one is not; a query, a usage error and a
 * refused user take no lock. */
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_scenario.h"

using namespace runscn;

namespace
{

const char LOCK_DIR[] = "/run/tarncfg";
const char LOCK_FILE[] = "/run/tarncfg/lock";
const char OLD_LOCK[] = "/run/lock/tarncfg.lock";
const char EDITOR_QUESTION[] = "Type 'exit' to quit or press <Enter> to continue ...";
const int USER = 65534;

const char DIR_REFUSED[] = "/run/tarncfg is not a folder that only root can change: it must be a "
                           "directory owned by root with mode 0700. Nothing was done.\n";
const char FILE_REFUSED[] = "/run/tarncfg/lock is not a file that only root can change: it must "
                            "be a regular file owned by root with mode 0600. Nothing was done.\n";

const std::vector<std::string> ACCOUNT_F = {"-install",  "-m", "pellam", "-f",
                                            INSTALL_INP, "-k", PASSWORD};

std::string busy(pid_t pid)
{
    return "Another run of tarncfg is in progress (process " + std::to_string(pid) + ").\n";
}

int installs()
{
    return countOf(joinLines(sandbox_traceLines()), "pellam_sso_install ");
}

/* What lstat shows of a path, to see that nothing planted was changed. */
std::string kindOf(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    char buf[64];
    snprintf(buf, sizeof buf, "type %o uid %d mode %o", (unsigned)(st.st_mode & S_IFMT),
             (int)st.st_uid, (unsigned)(st.st_mode & 07777));
    return buf;
}

/* A socket file at path, left behind by a listener that has gone. */
void plantSocket(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, (struct sockaddr *)&addr, sizeof addr), 0) << strerror(errno);
    close(fd);
}

/* Plants a thing of the kind at path, owned by owner: the shell command's
 * part, with the socket made here. */
void plant(const std::string &kind, const std::string &path, int owner, const char *mode)
{
    std::string p = "'" + path + "'";
    std::string made;
    if (kind == "socket") {
        plantSocket(path);
    } else if (kind == "fifo") {
        made = "mkfifo " + p;
    } else if (kind == "link") {
        /* the folder's link leads to a folder of the user's, the file's to
         * a file of root's */
        made = "mkdir -p /tmp/theirs && chown " + std::to_string(owner) +
               " /tmp/theirs && echo theirs >/root/target && ln -s " +
               (path == LOCK_DIR ? "/tmp/theirs" : "/root/target") + " " + p;
    } else if (kind == "file") {
        made = "echo 1 >" + p;
    } else {
        made = "mkdir " + p;
    }
    if (!made.empty()) {
        ASSERT_EQ(sandbox_sh(made), 0) << made;
    }
    ASSERT_EQ(sandbox_sh("chown -h " + std::to_string(owner) + " " + p), 0);
    if (mode != nullptr && kind != "link") {
        ASSERT_EQ(sandbox_sh(std::string("chmod ") + mode + " " + p), 0);
    }
}

/* The test holds the lock as a holder does: folder, file, flock, pid. The
 * descriptor (inherited by what the test starts unless cloexec), or -1. */
int holdLock(bool cloexec)
{
    if (sandbox_sh("mkdir -p -m 0700 /run/tarncfg") != 0)
        return -1;
    int fd = open(LOCK_FILE, O_RDWR | O_CREAT | O_NOFOLLOW | (cloexec ? O_CLOEXEC : 0), 0600);
    if (fd < 0 || fchmod(fd, 0600) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)
        return -1;
    std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != (ssize_t)pid.size())
        return -1;
    return fd;
}

/* Whether anybody holds the lock now. */
bool lockFree()
{
    int fd = open(LOCK_FILE, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return true;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

class RunLock : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        resetHost();
        clean();
    }
    void TearDown() override
    {
        for (int fd : held)
            close(fd);
        clean();
    }
    void clean()
    {
        shell("rm -rf /run/tarncfg /run/lock/tarncfg.lock /tmp/theirs /root/target /root/forged "
              "/root/editor.fds /root/editor.env");
    }
    int keep(int fd)
    {
        if (fd >= 0)
            held.push_back(fd);
        return fd;
    }
    std::vector<int> held;
};

/* Whatever another user (or root's umask) left at the lock's places is
 * refused before anything is done, and stays as it was; at the old place
 * in /run/lock it does not matter at all. */
TEST_F(RunLock, PlantedThingsAreRefusedNotRepaired)
{
    const struct {
        const char *kind;
        const char *path;
        int owner;
        const char *mode;
        const char *refusal; /* null: the run goes on */
    } cases[] = {
        {"fifo", LOCK_DIR, USER, "0600", DIR_REFUSED},
        {"link", LOCK_DIR, USER, nullptr, DIR_REFUSED},
        {"file", LOCK_DIR, USER, "0600", DIR_REFUSED},
        {"folder", LOCK_DIR, USER, "0700", DIR_REFUSED},
        {"socket", LOCK_DIR, USER, "0777", DIR_REFUSED},
        {"folder", LOCK_DIR, 0, "0755", DIR_REFUSED},
        {"folder", LOCK_DIR, 0, "0710", DIR_REFUSED},
        {"fifo", LOCK_FILE, USER, "0600", FILE_REFUSED},
        {"link", LOCK_FILE, USER, nullptr, FILE_REFUSED},
        {"file", LOCK_FILE, USER, "0600", FILE_REFUSED},
        {"folder", LOCK_FILE, USER, "0700", FILE_REFUSED},
        {"socket", LOCK_FILE, USER, "0777", FILE_REFUSED},
        {"file", LOCK_FILE, 0, "0644", FILE_REFUSED},
        {"link", LOCK_FILE, 0, nullptr, FILE_REFUSED},
        {"fifo", OLD_LOCK, USER, "0666", nullptr},
        {"link", OLD_LOCK, USER, nullptr, nullptr},
        {"file", OLD_LOCK, USER, "0644", nullptr},
        {"folder", OLD_LOCK, USER, "0700", nullptr},
        {"socket", OLD_LOCK, USER, "0777", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " of uid " + std::to_string(c.owner) + " at " + c.path);
        resetHost();
        clean();
        shell("mkdir -p /run/lock");
        if (std::string(c.path) == LOCK_FILE) {
            ASSERT_EQ(shell("mkdir -m 0700 /run/tarncfg && echo ok"), "ok\n");
        }
        plant(c.kind, c.path, c.owner, c.mode);
        std::string before = kindOf(c.path);
        std::string target = sandbox_readFile("/root/target");

        RunResult r = runTool(ACCOUNT_F);
        if (c.refusal != nullptr) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.shown, c.refusal);
            EXPECT_EQ(courseTrace().size(), 0u) << joinLines(courseTrace());
        } else {
            EXPECT_EQ(r.status, 0) << r.shown;
            EXPECT_EQ(installs(), 1);
            EXPECT_EQ(kindOf(LOCK_FILE), "type 100000 uid 0 mode 600");
        }
        EXPECT_EQ(kindOf(c.path), before) << "changed";
        EXPECT_EQ(sandbox_readFile("/root/target"), target) << "the link's target changed";
        EXPECT_EQ(shell("ls -A /tmp/theirs 2>/dev/null"), "") << "written through the link";
    }
}

/* Missing, the folder and the file are made root's alone whatever the
 * umask, and the file names the run that holds it. */
TEST_F(RunLock, MadeRootsAloneWhateverTheUmask)
{
    for (const char *mask : {"0022", "0277", "0777"}) {
        SCOPED_TRACE(std::string("umask ") + mask);
        resetHost();
        clean();
        PtyOptions opt;
        opt.argv = {"sh", "-c",
                    std::string("umask ") + mask + "; exec " + TOOL + " -install -m pellam"};
        opt.env = {{"EDITOR", EDITOR}};
        PtyHandle session = pty_open(opt);
        PtySession *s = session.get();
        ASSERT_NE(s, nullptr);
        /* the lock is held from before the first question on */
        ASSERT_TRUE(pty_expect(s, EDITOR_QUESTION));
        EXPECT_EQ(kindOf(LOCK_DIR), "type 40000 uid 0 mode 700");
        EXPECT_EQ(kindOf(LOCK_FILE), "type 100000 uid 0 mode 600");
        EXPECT_EQ(sandbox_readFile(LOCK_FILE), std::to_string(s->pid) + "\n");
        EXPECT_FALSE(lockFree());
        pty_type(s, "exit");
        EXPECT_EQ(pty_wait(s), 0) << pty_transcript(s);
        session.reset();
        EXPECT_TRUE(lockFree());
    }
}

/* Two runs by hand: the second, started while the first waits at its
 * first question, says so and ends before it does anything; the first
 * goes on to its one install; after it, a run takes the lock again. */
TEST_F(RunLock, SecondRunByHandEndsAtOnce)
{
    scriptEditor();
    PtyOptions opt;
    opt.argv = {TOOL, "-install", "-m", "pellam", "-k", PASSWORD};
    opt.env = {{"EDITOR", EDITOR}};
    PtyHandle first = pty_open(opt);
    PtySession *s = first.get();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pty_expect(s, EDITOR_QUESTION));

    RunResult second = runTool(ACCOUNT_F);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.shown, busy(s->pid));
    EXPECT_EQ(installs(), 0);

    pty_type(s, "");
    EXPECT_EQ(pty_wait(s), 0) << pty_transcript(s);
    first.reset();
    EXPECT_EQ(installs(), 1);

    RunResult third = runTool({"-uninstall", "-m", "pellam", "-f", UNINSTALL_INP, "-k", PASSWORD});
    EXPECT_EQ(third.status, 0) << third.shown;
}

/* Only a run of an operation takes the lock, at its start: a query, a
 * usage error, a refused user, a missing -f file and a host without
 * modules end as always while another run holds it. */
TEST_F(RunLock, OnlyARunOfAnOperationTakesIt)
{
    int fd = keep(holdLock(true));
    ASSERT_GE(fd, 0);
    const struct {
        const char *name;
        std::vector<std::string> args;
        int uid;
        const char *packages;
        int status;
        const char *shownStart; /* what the terminal shows first */
    } cases[] = {
        {"query", {"-q", "pellam"}, -1, SIM_ALL_PACKAGES, 1, ""},
        {"usage error", {"-install", "extra"}, -1, SIM_ALL_PACKAGES, 1, "tarncfg: Usage:"},
        {"ordinary user", ACCOUNT_F, USER, SIM_ALL_PACKAGES, 1, "You must be root user"},
        {"missing -f file",
         {"-install", "-f", "/root/none.inp"},
         -1,
         SIM_ALL_PACKAGES,
         10,
         "/root/none.inp does not exist.\n"},
        {"no module",
         {"-install", "-f", INSTALL_INP},
         -1,
         "",
         1,
         "TARN Component(s) not available"},
        {"an operation", ACCOUNT_F, -1, SIM_ALL_PACKAGES, 1, "Another run of tarncfg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sandbox_writeFile(SIM_PACKAGES, c.packages));
        PtyOptions opt;
        opt.argv = {TOOL};
        opt.argv.insert(opt.argv.end(), c.args.begin(), c.args.end());
        opt.uid = c.uid;
        PtyHandle session = pty_open(opt);
        ASSERT_NE(session.get(), nullptr);
        EXPECT_EQ(pty_wait(session.get()), c.status);
        std::string shown = plainLines(pty_output(session.get()));
        EXPECT_EQ(shown.compare(0, strlen(c.shownStart), c.shownStart), 0) << shown;
        EXPECT_EQ(contains(shown, "Another run") ? 1 : 0, c.name == std::string("an operation"))
            << shown;
    }
    EXPECT_EQ(installs(), 0);
}

/* A holder hands its locked descriptor down: the tool takes it over, runs,
 * keeps holding it when the holder lets go of its own copy, and neither the
 * descriptor nor the variable reaches a command it starts (the editor). */
TEST_F(RunLock, InheritedLockIsTakenOverAndKeptFromCommands)
{
    int fd = holdLock(false);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sandbox_writeFile(SIM_EDITOR_SHELL,
                                  "for f in /proc/$$/fd/*; do readlink \"$f\"; done "
                                  ">/root/editor.fds\n"
                                  "env >/root/editor.env\n"
                                  "cat /root/edited.inp >\"$1\"\n"));
    PtyOptions opt;
    opt.argv = {TOOL, "-install", "-m", "pellam", "-k", PASSWORD};
    opt.env = {{"EDITOR", EDITOR}, {"TARNCFG_LOCK_FD", std::to_string(fd)}};
    PtyHandle session = pty_open(opt);
    PtySession *s = session.get();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pty_expect(s, EDITOR_QUESTION));
    /* the tool now holds the lock through the same open file: the test's
     * copy goes, and the lock stays with the tool */
    close(fd);
    EXPECT_EQ(sandbox_readFile(LOCK_FILE), std::to_string(s->pid) + "\n");
    RunResult other = runTool(ACCOUNT_F);
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.shown, busy(s->pid));

    pty_type(s, "");
    EXPECT_EQ(pty_wait(s), 0) << pty_transcript(s);
    session.reset();
    EXPECT_EQ(installs(), 1);
    EXPECT_TRUE(lockFree());
    std::string fds = sandbox_readFile("/root/editor.fds");
    ASSERT_NE(fds, "") << "the editor did not run";
    EXPECT_FALSE(contains(fds, LOCK_FILE)) << fds;
    std::string env = sandbox_readFile("/root/editor.env");
    ASSERT_NE(env, "");
    EXPECT_FALSE(contains(env, "TARNCFG_LOCK_FD")) << env;
}

/* A variable that names anything but a descriptor of the lock file is not
 * taken for the lock: with the lock held elsewhere the run is refused, and
 * with the lock free the tool takes it itself and the named file is left
 * alone. */
TEST_F(RunLock, ForgedDescriptorIsNotAccepted)
{
    const struct {
        const char *name;
        int what; /* 0 another file, 1 a second open of the lock file, 2 not open, 3 not a number */
        bool heldElsewhere;
    } cases[] = {
        {"another file, lock held", 0, true},
        {"another open of the lock file, lock held", 1, true},
        {"a number not open, lock held", 2, true},
        {"not a number, lock held", 3, true},
        {"another file, lock free", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetHost();
        clean();
        int holder = c.heldElsewhere ? holdLock(true) : -1;
        ASSERT_TRUE(!c.heldElsewhere || holder >= 0);
        ASSERT_EQ(shell("mkdir -p -m 0700 /run/tarncfg && touch /run/tarncfg/lock && "
                        "chmod 0600 /run/tarncfg/lock && echo 42 >/root/forged && "
                        "chmod 0600 /root/forged && echo ok"),
                  "ok\n");
        int named = -1;
        std::string value;
        if (c.what == 0)
            named = open("/root/forged", O_RDWR);
        else if (c.what == 1)
            named = open(LOCK_FILE, O_RDWR);
        if (c.what <= 1) {
            ASSERT_GE(named, 0);
            value = std::to_string(named);
        } else {
            value = c.what == 2 ? "250" : "5x";
        }
        RunResult r = runTool(ACCOUNT_F, {}, false, {{"TARNCFG_LOCK_FD", value}});
        if (named >= 0)
            close(named);
        if (c.heldElsewhere) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.shown, busy(getpid()));
            EXPECT_EQ(installs(), 0);
            close(holder);
        } else {
            EXPECT_EQ(r.status, 0) << r.shown;
            EXPECT_EQ(installs(), 1);
            EXPECT_EQ(sandbox_readFile(LOCK_FILE), std::to_string(r.pid) + "\n");
        }
        EXPECT_EQ(sandbox_readFile("/root/forged"), "42\n");
    }
}

} // namespace
