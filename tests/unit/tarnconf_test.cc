/* The tarnconf command, run as the installed program inside the simulated
 * host: its outputs and exit statuses, and that a refused command or a
 * failed save leaves the store as it was. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox_fixture.h"

// Drives tarnconf as a child process and judges it by exit status, the two output streams and the
// bytes left in the store file. A test writes the store, or puts something unreadable in its
// place, runs commands through run_program and often reads the file again. From tarnconf, status 0
// stands for success, 1 for a key that get does not find, and 2 for a refusal or a failure. The
// tests share the store's folder, so SetUp empties it and TearDown takes off a mount that a test
// has laid over it.
#define STORE_DIR "/etc/opt/tarn"
#define TARNCONF "/usr/sbin/tarnconf"

typedef struct CmdResult {
    // The exit status; -1 when the program did not end by exiting, and 127 when it could not be
    // executed.
    int status;
    std::string out;
    std::string err;
} CmdResult;

/* Runs the program with args, collecting stdout and stderr apart. */
static CmdResult run_program(const char *program, const std::vector<std::string> &args)
{
    CmdResult res = {-1, "", ""};
    int outp[2], errp[2];
    // With O_CLOEXEC the program inherits no stray pipe ends; the copies that dup2 makes on 1 and
    // 2 do not carry the flag and stay open.
    if (pipe2(outp, O_CLOEXEC) != 0 || pipe2(errp, O_CLOEXEC) != 0)
        return res;
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outp[1], 1);
        dup2(errp[1], 2);
        execv(program, argv.data());
        _exit(127);
    }
    // As long as the parent held the writing ends, the reads would never report the end of the
    // output.
    close(outp[1]);
    close(errp[1]);
    struct pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
    int open = 2;
    // Both pipes are watched together, since a program blocked on one full pipe would never finish
    // the other. Ten seconds without output or a close end the loop.
    while (open > 0 && poll(fds, 2, 10000) > 0) {
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? res.out : res.err).append(buf, (size_t)n);
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished stream no longer wakes the loop.
                fds[i].fd = -1;
                open--;
            }
        }
    }
    int status;
    // A failed fork leaves pid at -1, which waitpid would take to mean any child. A program killed
    // by a signal keeps the status -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        res.status = WEXITSTATUS(status);
    return res;
}

static CmdResult tarnconf(const std::vector<std::string> &args)
{
    return run_program(TARNCONF, args);
}

/* Refusals print exactly one line on stderr and nothing on stdout. */
static void expect_refused(const CmdResult &res)
{
    EXPECT_EQ(res.status, 2);
    EXPECT_EQ(res.out, "");
    // Must stop here on empty text, because back() below needs at least one character.
    ASSERT_FALSE(res.err.empty());
    EXPECT_EQ(std::count(res.err.begin(), res.err.end(), '\n'), 1) << res.err;
    EXPECT_EQ(res.err.back(), '\n') << res.err;
}

class TarnconfCommand : public ::testing::Test
{
  protected:
    // Set by a test once its mount on STORE_DIR has succeeded, so that TearDown unmounts only
    // then.
    bool mounted = false;

    void SetUp() override
    {
        ASSERT_TRUE(insideSandbox()) << "run inside sim/host";
        emptyStoreFolder();
    }

    void TearDown() override
    {
        // Needed before the next SetUp, which could not delete files on a read-only mount.
        // MNT_DETACH takes the mount off even while something still uses it.
        if (mounted)
            umount2(STORE_DIR, MNT_DETACH);
    }
};

TEST_F(TarnconfCommand, GetSetUnsetAndList)
{
    // The key b stands twice on purpose: get and list take the last line, set rewrites that last
    // line, and unset removes both. The comment and the garbage line must survive every save. The
    // value of a shows that a line is split at its first equals sign.
    writeFile(CONFSTORE_PATH, "# site settings\nb=1\na=two words = x\nb=3\ngarbage line\n");

    /* clang-format off */
    struct {
        // The rows build on each other: c, set to an empty value in the sixth, is read by the
        // seventh, so their order matters.
        std::vector<std::string> args;
        int status;
        const char *out;
        const char *file; /* the store afterwards; null: as before */
    } rows[] = {
        {{"get", "a"},            0, "two words = x\n", nullptr},
        {{"get", "b"},            0, "3\n",             nullptr},
        {{"get", "missing"},      1, "",                nullptr},
        {{"list"},                0, "a=two words = x\nb=3\n", nullptr},
        {{"list", "--json"},      0, "{\"version\":1,\"path\":\"" CONFSTORE_PATH "\",\"settings\":["
                                     "{\"key\":\"a\",\"value\":\"two words = x\"},"
                                     "{\"key\":\"b\",\"value\":\"3\"}]}\n", nullptr},
        {{"set", "c", ""},        0, "",
         "# site settings\nb=1\na=two words = x\nb=3\ngarbage line\nc=\n"},
        {{"get", "c"},            0, "\n",              nullptr},
        {{"set", "b", "4"},       0, "",
         "# site settings\nb=1\na=two words = x\nb=4\ngarbage line\nc=\n"},
        {{"unset", "b"},          0, "",
         "# site settings\na=two words = x\ngarbage line\nc=\n"},
        {{"unset", "b"},          0, "",                nullptr},
        {{"get", "b"},            1, "",                nullptr},
        {{"list"},                0, "a=two words = x\nc=\n", nullptr},
        {{"list", "--json"},      0, "{\"version\":1,\"path\":\"" CONFSTORE_PATH "\",\"settings\":["
                                     "{\"key\":\"a\",\"value\":\"two words = x\"},"
                                     "{\"key\":\"c\",\"value\":\"\"}]}\n", nullptr},
    };
    /* clang-format on */
    for (const auto &row : rows) {
        std::string before = storeText();
        std::string name;
        for (const std::string &a : row.args)
            name += a + " ";
        SCOPED_TRACE(name);
        CmdResult res = tarnconf(row.args);
        EXPECT_EQ(res.status, row.status);
        EXPECT_EQ(res.out, row.out);
        // Even get on a missing key prints no error; its status 1 is the only sign.
        EXPECT_EQ(res.err, "");
        EXPECT_EQ(storeText(), row.file ? row.file : before);
    }
}

/* --help and --version answer on stdout with status 0 and leave the store
 * alone; with anything after them they are refused like other bad usage. */
TEST_F(TarnconfCommand, HelpAndVersion)
{
    writeFile(CONFSTORE_PATH, "a=1\n");

    CmdResult res = tarnconf({"--help"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, "");
    // rfind with position 0 can match only at the start, so this tests that the help begins with
    // the usage line.
    EXPECT_EQ(
        res.out.rfind("usage: tarnconf get KEY | set KEY VALUE | unset KEY | list [--json]\n", 0),
        0u)
        << res.out;
    for (const char *word : {"  get KEY ", "  set KEY VALUE ", "  unset KEY ", "  list ",
                             "  --help ", "  --version ", CONFSTORE_PATH}) {
        SCOPED_TRACE(word);
        EXPECT_NE(res.out.find(word), std::string::npos) << res.out;
    }

    res = tarnconf({"--version"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.out, std::string("tarnconf ") + TARNCFG_VERSION + "\n");

    expect_refused(tarnconf({"--help", "x"}));
    expect_refused(tarnconf({"--version", "x"}));
    expect_refused(tarnconf({"-h"}));
    EXPECT_EQ(storeText(), "a=1\n");
}

TEST_F(TarnconfCommand, LongValueIsPrintedWhole)
{
    // Longer than the 65536 bytes that run_program reads at once, so the output arrives in pieces,
    // yet below the 128 KiB that Linux allows for a single argument.
    std::string value(100000, 'L');
    EXPECT_EQ(tarnconf({"set", "long", value}).status, 0);
    CmdResult res = tarnconf({"get", "long"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, value + "\n");
}

/* Output that cannot be written fails the command, whether the error comes
 * with the last flush or while the settings are still being listed. */
TEST_F(TarnconfCommand, OutputThatCannotBeWrittenIsReported)
{
    // One setting fits in the output buffer, so the error shows at the last flush. With 400 the
    // list runs to about 14 KB, which overflows a usual 4 KB buffer while lines are still being
    // printed.
    for (int settings : {1, 400}) {
        SCOPED_TRACE(std::to_string(settings) + " settings");
        std::string content;
        for (int i = 0; i < settings; i++)
            content += "key" + std::to_string(i) + "=a value of some twenty bytes\n";
        writeFile(CONFSTORE_PATH, content);
        // Writes to /dev/full fail for lack of space. The exec puts tarnconf in the shell's place,
        // so the status is its own.
        CmdResult res = run_program("/bin/sh", {"-c", "exec " TARNCONF " list >/dev/full"});
        EXPECT_EQ(res.status, 2);
        EXPECT_EQ(res.err, "tarnconf: unable to write the output\n");
    }
}

// The rows cover wrong argument counts, unknown words, and keys or values that the line format
// could not hold. A value with a line break, for instance, would be read back as a setting and a
// separate line.
TEST_F(TarnconfCommand, BadArgumentsAreRefusedAndChangeNothing)
{
    writeFile(CONFSTORE_PATH, "a=1\n");
    /* clang-format off */
    const std::vector<std::vector<std::string>> rows = {
        {},
        {"get"},
        {"get", "a", "b"},
        {"set", "a"},
        {"set", "a", "1", "2"},
        {"unset"},
        {"list", "x"},
        {"list", "--json", "x"},
        {"list", "--jason"},
        {"frob", "a"},
        {"get", ""},
        {"set", "", "v"},
        {"set", "k=x", "v"},
        {"set", "#k", "v"},
        {"set", " k", "v"},
        {"set", "k\nx", "v"},
        {"set", "a", "line\nbreak"},
        {"set", "a", "cr\r"},
        {"unset", "a=1"},
    };
    /* clang-format on */
    for (const auto &args : rows) {
        SCOPED_TRACE(::testing::PrintToString(args));
        expect_refused(tarnconf(args));
        // Checked after each row, so that a change is blamed on the command that made it.
        EXPECT_EQ(storeText(), "a=1\n");
    }
}

TEST_F(TarnconfCommand, FailedSaveIsReportedAndLeavesStoreUnchanged)
{
    // A file system of its own lets the store's folder become read-only without touching the rest
    // of the host.
    ASSERT_EQ(mount("tmpfs", STORE_DIR, "tmpfs", 0, "size=64k,mode=0755"), 0) << strerror(errno);
    // Set before the next assertion, which may leave the test with the mount in place.
    mounted = true;
    writeFile(CONFSTORE_PATH, "a=1\n");
    // The store has to be written before this. A read-only mount also stops root, whom permission
    // bits alone would not.
    ASSERT_EQ(mount("tmpfs", STORE_DIR, nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

    expect_refused(tarnconf({"set", "a", "2"}));
    expect_refused(tarnconf({"unset", "a"}));
    EXPECT_EQ(storeText(), "a=1\n");
    CmdResult res = tarnconf({"get", "a"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, "1\n");
}

TEST_F(TarnconfCommand, UnreadableStoreIsReported)
{
    // A directory in the store's place can be opened for reading, but reading from it fails.
    ASSERT_EQ(mkdir(CONFSTORE_PATH, 0755), 0);
    expect_refused(tarnconf({"get", "a"}));
    expect_refused(tarnconf({"list"}));
    expect_refused(tarnconf({"set", "a", "1"}));
}

// Opening a fifo without a writer would normally wait, and /dev/zero never ends, so the commands
// must turn such a store down instead of reading it through.
TEST_F(TarnconfCommand, StoreThatIsNotARegularFileIsUnreadable)
{
    /* clang-format off */
    static const struct { const char *what; int (*make)(void); } kinds[] = {
        {"fifo",   [] { return mkfifo(CONFSTORE_PATH, 0644); }},
        {"device", [] { return symlink("/dev/zero", CONFSTORE_PATH); }},
        {nullptr,  nullptr},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"get", "a"}, {"list"}, {"set", "a", "1"}, {"unset", "a"},
    };
    /* clang-format on */
    const std::string readError = "tarnconf: unable to read " CONFSTORE_PATH "\n";
    for (int i = 0; kinds[i].what; i++) {
        // Removes the kind left by the previous turn; for the device this deletes the link, not
        // /dev/zero. On the first turn nothing is there, so the result is not checked.
        unlink(CONFSTORE_PATH);
        ASSERT_EQ(kinds[i].make(), 0) << strerror(errno);
        for (const auto &args : commands) {
            SCOPED_TRACE(std::string(kinds[i].what) + " " + args[0]);
            CmdResult res = tarnconf(args);
            EXPECT_EQ(res.status, 2);
            EXPECT_EQ(res.out, "");
            EXPECT_EQ(res.err, readError);
        }
        /* the tool's query treats it as a store that cannot be read */
        CmdResult query = run_program("/usr/sbin/tarncfg", {"-q", "tarn"});
        EXPECT_EQ(query.status, 1) << kinds[i].what;
        EXPECT_EQ(query.out + query.err, "") << kinds[i].what;
        struct stat st;
        // lstat looks at the link itself. A regular file here would mean that set or unset had
        // replaced the special one.
        ASSERT_EQ(lstat(CONFSTORE_PATH, &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << kinds[i].what;
    }
}

TEST_F(TarnconfCommand, SaveKilledBeforeItsRenameIsCleanedUpByTheNextSave)
{
    writeFile(CONFSTORE_PATH, "a=1\n# kept\n");
    int tell[2];
    ASSERT_EQ(pipe2(tell, O_CLOEXEC), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        /* the save stops at the flush of its complete temporary copy */
        int fd = dup(tell[1]);
        // Libraries that were preloaded already stay in front of the added one.
        std::string preload =
            std::string(getenv("LD_PRELOAD") ? getenv("LD_PRELOAD") : "") + ":" STALL_SAVE_LIBRARY;
        setenv("LD_PRELOAD", preload.c_str(), 1);
        setenv("TARN_STALL_FD", std::to_string(fd).c_str(), 1);
        execl(TARNCONF, TARNCONF, "set", "a", "2", (char *)nullptr);
        _exit(127);
    }
    // If the child ended early, the read below would hang on the parent's own writing end instead
    // of returning 0.
    close(tell[1]);
    char got = 0;
    ASSERT_EQ(read(tell[0], &got, 1), 1) << "the save reached its flush";
    close(tell[0]);
    // SIGKILL cannot be caught, so the save has no chance to remove its temporary file.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Shows that the save was still stalled when killed and had not exited by itself.
    ASSERT_TRUE(WIFSIGNALED(status));

    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(STORE_DIR))
        left.push_back(entry.path().filename().string());
    ASSERT_EQ(left.size(), 2u) << "the store and the dead save's copy";
    EXPECT_EQ(storeText(), "a=1\n# kept\n");

    // The stall was set in the child's environment only, so this save goes through. It must also
    // delete the dead save's copy, leaving tarn.conf alone in the folder.
    CmdResult res = tarnconf({"set", "b", "3"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(storeText(), "a=1\n# kept\nb=3\n");
    left.clear();
    for (const auto &entry : std::filesystem::directory_iterator(STORE_DIR))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"tarn.conf"});
}
