/* The configuration store library against its file: lossless round trips,
 * lookups and refusals, and saves that fail whole on a full or read-only
 * file system or lose nothing when two processes save at once. Runs inside
 * the simulated host, where /etc/opt/tarn belongs to the test. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colliding_keys.h"
#include "conffile.h"
#include "conftext.h"
#include "sandbox_fixture.h"

// Checks the store through its own calls and compares the exact bytes left on disk. A test writes
// a file, lets UpdateConfig or the first read load it, queues changes with SetParam or
// SetParamToDefault, and has SaveConfig merge them into the file. Loaded text and pending changes
// live in the process, not in the fixture, so SetUp drops them with EndConfig, and table tests do
// so again between rows that replace the file. Failure tests look at three things: the old bytes
// are intact, no temporary file is left, and a later save still writes the pending change.
#define STORE_DIR "/etc/opt/tarn"

// Hidden names are included on purpose: the save's temporary files start with a dot and would
// otherwise go unnoticed. A folder that cannot be opened gives an empty set, the same as an empty
// one.
static std::set<std::string> dir_entries(const char *dir)
{
    std::set<std::string> names;
    DIR *d = opendir(dir);
    if (d == nullptr)
        return names;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.insert(e->d_name);
    closedir(d);
    return names;
}

/* Value of key as the store delivers it, "<unset>" or "<refused>". */
static std::string get(const char *key, int size = 6144)
{
    std::vector<char> buf((size_t)size);
    int r = GetParam(key, buf.data(), size);
    if (r == 0)
        return "<unset>";
    // A negative result stands both for a value too long for size and for a store that could not
    // be loaded.
    if (r < 0)
        return "<refused>";
    // The result counts the terminating NUL, so "CORP" gives 5 and an empty value gives 1, which
    // keeps an empty value apart from 0 for an unset key.
    EXPECT_EQ((size_t)r, strlen(buf.data()) + 1) << key;
    return buf.data();
}

class ConfStore : public ::testing::Test
{
  protected:
    // Number of tmpfs mounts stacked over the store folder that TearDown still has to take off.
    int mounts = 0;

    void SetUp() override
    {
        /* these tests remove and mount over the store folder: never on a real host */
        ASSERT_TRUE(insideSandbox()) << "run inside sim/host";
        // State left by an earlier test in this process goes first, so that nothing loaded or
        // pending from it reaches the new test.
        EndConfig();
        emptyStoreFolder();
    }

    // Runs after a failed assertion in the test body too, so a mount does not stay over the folder
    // for the next test. MNT_DETACH lets the unmount go through even if a descriptor is still open
    // there.
    void TearDown() override
    {
        EndConfig();
        for (; mounts > 0; mounts--)
            umount2(STORE_DIR, MNT_DETACH);
    }

    void mount_tmpfs(const char *options)
    {
        ASSERT_EQ(mount("tmpfs", STORE_DIR, "tmpfs", 0, options), 0) << strerror(errno);
        // Counted after the mount has succeeded; otherwise TearDown would unmount something this
        // test did not put there.
        mounts++;
    }

    // The flags replace the earlier ones: remount(MS_RDONLY) makes the folder read-only and
    // remount(0) makes it writable again.
    void remount(unsigned long flags)
    {
        ASSERT_EQ(mount("tmpfs", STORE_DIR, nullptr, MS_REMOUNT | flags, nullptr), 0)
            << strerror(errno);
    }
};

/* clang-format off */
static const char kMixed[] =
    "# TARN settings\n"
    "\n"
    "ktl.base.tree-name=CORP\n"
    "   indented=line\n"
    "no equals sign here\n"
    "=value without key\n"
    "#commented.key=1\n"
    "ktl.tarn.dibdir=/var/lib/tarn/dib\r\n"
    "unknown.key=with = more = signs\n"
    "empty.value=\n"
    "nul.line=a\0b\n"
    "ktl.tarn.server-context=O=corp";
/* clang-format on */

TEST_F(ConfStore, ReadsSettingsAndKeepsEverythingElseByteForByte)
{
    // The length is given because the text holds a NUL inside "nul.line"; built from the bare
    // pointer, the string would end there. The 1 taken off is the literal's own terminator.
    std::string mixed(kMixed, sizeof kMixed - 1);
    writeFile(CONFSTORE_PATH, mixed);

    /* reads before UpdateConfig load the file on first use */
    /* clang-format off */
    static const struct { const char *key, *value; } rows[] = {
        {"ktl.base.tree-name",      "CORP"},
        {"ktl.tarn.dibdir",         "/var/lib/tarn/dib"},
        {"unknown.key",             "with = more = signs"},
        {"empty.value",             ""},
        {"ktl.tarn.server-context", "O=corp"},
        {"indented",                "<unset>"},
        {"   indented",             "<unset>"},
        {"#commented.key",          "<unset>"},
        {"no equals sign here",     "<unset>"},
        {"nul.line",                "<unset>"},
        {"",                        "<unset>"},
        {nullptr, nullptr},
    };
    /* clang-format on */
    for (int i = 0; rows[i].key; i++) {
        // A null key pointer ends the table, not an empty string, so the row with the key "" is
        // checked as well.
        SCOPED_TRACE(rows[i].key);
        EXPECT_EQ(get(rows[i].key), rows[i].value);
    }

    ASSERT_EQ(UpdateConfig(), 1);
    // One key the file has and one it lacks: the save must replace the first in its place and
    // append the second.
    ASSERT_EQ(SetParam("ktl.tarn.dibdir", "/srv/dib"), 1);
    ASSERT_EQ(SetParam("ktl.tarn.preferred-server", "10.0.0.1"), 1);
    EXPECT_EQ(get("ktl.tarn.dibdir"), "/srv/dib");
    ASSERT_EQ(SaveConfig(0), 1);

    // The expected text is the original with one value exchanged, so the CR after that value, the
    // line with the NUL and the lines that are no settings must all come through unchanged.
    std::string expected = mixed;
    expected.replace(expected.find("/var/lib/tarn/dib"), strlen("/var/lib/tarn/dib"), "/srv/dib");
    /* the unterminated last line gets its end before the new line */
    expected += "\nktl.tarn.preferred-server=10.0.0.1\n";
    EXPECT_EQ(storeText(), expected);
    EXPECT_EQ(dir_entries(STORE_DIR), std::set<std::string>{"tarn.conf"});
}

TEST_F(ConfStore, DuplicateKeysLastWinsAndAllLinesKept)
{
    writeFile(CONFSTORE_PATH, "a=1\nb=2\na=3\n");
    ASSERT_EQ(UpdateConfig(), 1);
    EXPECT_EQ(get("a"), "3");

    // The change goes to the last of the two lines, the one reads deliver; the first keeps its old
    // value.
    ASSERT_EQ(SetParam("a", "4"), 1);
    ASSERT_EQ(SaveConfig(0), 1);
    EXPECT_EQ(storeText(), "a=1\nb=2\na=4\n");

    // Removal takes out both lines. If just the last one went, the 1 of the first line would come
    // back as the value.
    ASSERT_EQ(SetParamToDefault("a"), 1);
    EXPECT_EQ(get("a"), "<unset>");
    ASSERT_EQ(SaveConfig(0), 1);
    EXPECT_EQ(storeText(), "b=2\n");
}

TEST_F(ConfStore, CrlfLineEndsAreKeptAndFollowed)
{
    writeFile(CONFSTORE_PATH, "a=1\r\nb=2\r\n");
    ASSERT_EQ(UpdateConfig(), 1);
    EXPECT_EQ(get("a"), "1");
    ASSERT_EQ(SetParam("b", "5"), 1);
    // The appended line takes the CRLF of the lines before it instead of a plain LF.
    ASSERT_EQ(SetParam("c", "6"), 1);
    ASSERT_EQ(SaveConfig(0), 1);
    EXPECT_EQ(storeText(), "a=1\r\nb=5\r\nc=6\r\n");
}

TEST_F(ConfStore, VeryLongLinesAreDeliveredWholeOrNotAtAll)
{
    std::string longValue(1 << 20, 'v');
    std::string garbage(300000, 'g');
    std::string content = "long=" + longValue + "\n" + garbage + "\nshort=1\n";
    writeFile(CONFSTORE_PATH, content);
    ASSERT_EQ(UpdateConfig(), 1);

    // The 1,048,576-byte value is far over the 6,144 bytes get() offers, and is refused rather
    // than cut.
    EXPECT_EQ(get("long"), "<refused>");
    // The smallest buffer that fits: 1,048,576 bytes and the NUL, which is also the result
    // expected.
    std::vector<char> big(longValue.size() + 1);
    EXPECT_EQ(GetParam("long", big.data(), (int)big.size()), (int)big.size());
    EXPECT_EQ(std::string(big.data()), longValue);

    ASSERT_EQ(SetParam("short", "2"), 1);
    ASSERT_EQ(SaveConfig(0), 1);
    // The content ends in "1\n", so the digit is at size - 2. All before it, with the 300,000-byte
    // line that has no equals sign, must be the same after the save.
    content.replace(content.size() - 2, 1, "2");
    EXPECT_EQ(storeText(), content);
}

TEST_F(ConfStore, GetParamNeverTruncates)
{
    writeFile(CONFSTORE_PATH, "five=abcde\nempty=\n");
    ASSERT_EQ(UpdateConfig(), 1);

    /* clang-format off */
    static const struct { const char *key; int size; int result; const char *buf; } rows[] = {
        {"five",  6,   6,  "abcde"},
        {"five",  256, 6,  "abcde"},
        {"five",  5,   -1, "XXXXXXXX"},
        {"five",  1,   -1, "XXXXXXXX"},
        {"five",  0,   -1, "XXXXXXXX"},
        {"empty", 1,   1,  ""},
        {"none",  256, 0,  nullptr},
        {nullptr, 0,   0,  nullptr},
    };
    /* clang-format on */
    for (int i = 0; rows[i].key; i++) {
        SCOPED_TRACE(std::string(rows[i].key) + " size " + std::to_string(rows[i].size));
        char buf[300];
        memset(buf, 'X', sizeof buf);
        // Ends the fill after eight X, so a refused read can be compared as a string: any change
        // to those eight bytes shows.
        buf[8] = '\0';
        // "abcde" needs 6 bytes with its NUL: size 6 is enough and size 5 is refused. The empty
        // value needs 1.
        EXPECT_EQ(GetParam(rows[i].key, buf, rows[i].size), rows[i].result);
        // The row for the unset key has no text here: the test demands nothing of the buffer in
        // that case.
        if (rows[i].buf) {
            EXPECT_STREQ(buf, rows[i].buf);
        }
    }
    char buf[8] = "XXXXXXX";
    // A null key or buffer gives -1, not the 0 of an unset key, and the buffer stays as it was.
    EXPECT_EQ(GetParam(nullptr, buf, sizeof buf), -1);
    EXPECT_EQ(GetParam("five", nullptr, 256), -1);
    EXPECT_STREQ(buf, "XXXXXXX");
}

TEST_F(ConfStore, SetParamRefusesWhatTheFileCannotHold)
{
    /* clang-format off */
    static const struct { const char *key, *value; int result; } rows[] = {
        {"ok.key",     "plain value",  1},
        {"ok.key2",    "",             1},
        {"ok.key3",    "a=b#c \t",     1},
        {"",           "v",            0},
        {nullptr,      "v",            0},
        {"k",          nullptr,        0},
        {"a=b",        "v",            0},
        {"a\nb",       "v",            0},
        {"a\rb",       "v",            0},
        {"#a",         "v",            0},
        {" a",         "v",            0},
        {"\ta",        "v",            0},
        {"k",          "line\nbreak",  0},
        {"k",          "cr\r",         0},
        {nullptr,      nullptr,        -1},
    };
    /* clang-format on */
    for (int i = 0; rows[i].result >= 0; i++) {
        // The table ends at the result -1, since a null key and a null value are cases of their
        // own. The refused keys would not read back as set: "a=b" would split at its first equals
        // sign, "#a" would be a comment and " a" an indented line, which is no setting.
        SCOPED_TRACE(i);
        EXPECT_EQ(SetParam(rows[i].key, rows[i].value), rows[i].result);
    }
    EXPECT_EQ(SetParamToDefault(""), 0);
    EXPECT_EQ(SetParamToDefault(nullptr), 0);
    ASSERT_EQ(SaveConfig(0), 1);
    // Just the three accepted rows reach the file, in the order they were set. A value may hold
    // further equals signs, a number sign and trailing blanks, and these are kept as given.
    EXPECT_EQ(storeText(), "ok.key=plain value\nok.key2=\nok.key3=a=b#c \t\n");
}

TEST_F(ConfStore, SaveWithoutChangesDoesNotWrite)
{
    writeFile(CONFSTORE_PATH, "a=1\n");
    struct stat before, after;
    ASSERT_EQ(stat(CONFSTORE_PATH, &before), 0);
    ASSERT_EQ(UpdateConfig(), 1);
    EXPECT_EQ(SaveConfig(0), 1);
    ASSERT_EQ(SetParam("a", "1"), 1); /* same value: nothing to write either */
    EXPECT_EQ(SaveConfig(0), 1);
    ASSERT_EQ(stat(CONFSTORE_PATH, &after), 0);
    // A save that writes renames a new file over the store, which would change the inode number;
    // the same number shows that neither save replaced the file.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(ConfStore, MissingFolderIsAnEmptyStoreAndIsCreatedOnSave)
{
    ASSERT_EQ(rmdir(STORE_DIR), 0);
    // Other content in /etc/opt is allowed to keep it there. If it could be removed, the save
    // below has to create two levels of folders.
    ASSERT_TRUE(rmdir("/etc/opt") == 0 || errno == ENOTEMPTY) << strerror(errno);
    // Under this mask a plain create would give 0700 and 0600. The 0755 and 0644 checked below
    // show that the save's modes do not depend on the caller's mask.
    mode_t oldMask = umask(077);

    EXPECT_EQ(UpdateConfig(), 1);
    EXPECT_EQ(get("a"), "<unset>");
    ASSERT_EQ(SetParamToDefault("a"), 1);
    EXPECT_EQ(SaveConfig(0), 1);
    EXPECT_EQ(access(STORE_DIR, F_OK), -1) << "removing nothing needs no folder";

    ASSERT_EQ(SetParam("a", "1"), 1);
    EXPECT_EQ(SaveConfig(0), 1);
    umask(oldMask);

    struct stat st;
    ASSERT_EQ(stat(STORE_DIR, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(stat(CONFSTORE_PATH, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(storeText(), "a=1\n");
}

TEST_F(ConfStore, SaveKeepsTheFileModeAndOwner)
{
    /* a save by root keeps a service group's access to its store */
    /* clang-format off */
    static const struct { const char *what; mode_t mode; uid_t uid; gid_t gid; } rows[] = {
        {"ours",               0600, 0,     0},
        {"group differs",      0640, 0,     65534},
        {"owner differs",      0644, 65534, 0},
        {"both differ",        0640, 65534, 65534},
        {nullptr,              0,    0,     0},
    };
    /* clang-format on */
    const char *skipped = nullptr;
    for (int i = 0; rows[i].what; i++) {
        SCOPED_TRACE(rows[i].what);
        // Drops the text of the row before, so that SetParam and SaveConfig work on this row's
        // file.
        EndConfig();
        writeFile(CONFSTORE_PATH, "a=1\n", rows[i].mode);
        // Giving the file away fails where the sandbox has no such id. The row is noted and passed
        // over, and the skip is reported after the loop so that the other rows are still checked.
        if (chown(CONFSTORE_PATH, rows[i].uid, rows[i].gid) != 0) {
            skipped = rows[i].what;
            continue;
        }
        ASSERT_EQ(SetParam("a", "2"), 1);
        ASSERT_EQ(SaveConfig(0), 1);
        struct stat st;
        ASSERT_EQ(stat(CONFSTORE_PATH, &st), 0);
        // The store is a new file after the save, so mode, owner and group match only if the save
        // carried them over.
        EXPECT_EQ(st.st_mode & 07777, rows[i].mode);
        EXPECT_EQ(st.st_uid, rows[i].uid);
        EXPECT_EQ(st.st_gid, rows[i].gid);
        EXPECT_EQ(storeText(), "a=2\n");
    }
    if (skipped != nullptr)
        GTEST_SKIP() << "no other user or group in this sandbox: " << skipped;
}

TEST_F(ConfStore, UnreadableFileFailsLoadAndSave)
{
    // A directory in the store's place fails for root as well, whom permission bits would not
    // stop.
    ASSERT_EQ(mkdir(CONFSTORE_PATH, 0755), 0);
    EXPECT_EQ(UpdateConfig(), 0);
    // Refused and not unset: a store that cannot be read is not passed off as an empty one.
    EXPECT_EQ(get("a"), "<refused>");
    // Setting a value just queues it, so it succeeds here; the failure comes with the save, which
    // has to read the current file first.
    ASSERT_EQ(SetParam("a", "1"), 1);
    EXPECT_EQ(SaveConfig(0), 0);
    struct stat st;
    ASSERT_EQ(stat(CONFSTORE_PATH, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(dir_entries(STORE_DIR), std::set<std::string>{"tarn.conf"});
}

TEST_F(ConfStore, FailedReloadKeepsWhatWasLoaded)
{
    writeFile(CONFSTORE_PATH, "a=1\n");
    ASSERT_EQ(UpdateConfig(), 1);
    ASSERT_EQ(unlink(CONFSTORE_PATH), 0);
    ASSERT_EQ(mkfifo(CONFSTORE_PATH, 0644), 0);
    EXPECT_EQ(UpdateConfig(), 0);
    // The value from the first load still answers. With nothing loaded before, the same failure
    // makes reads refuse.
    EXPECT_EQ(get("a"), "1");
}

TEST_F(ConfStore, FileWithoutReadPermissionFailsLoadForOrdinaryUser)
{
    writeFile(CONFSTORE_PATH, "a=1\n", 0600);
    // The ids are given up in a child, because the parent needs its rights for the tests that
    // follow.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first: once the user id is changed, the process may no longer change its
        // group.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(77);
        char buf[8];
        // The verdict travels as the exit status, since a failed expectation inside the child
        // would not be counted in the parent.
        _exit(UpdateConfig() == 0 && GetParam("a", buf, sizeof buf) == -1 ? 0 : 1);
    }
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no ordinary user id in this sandbox";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ConfStore, SaveOnFullFileSystemFailsWholeAndStaysPending)
{
    mount_tmpfs("size=64k,mode=0755");
    const std::string old = "a=1\n# keep me\n";
    writeFile(CONFSTORE_PATH, old);
    ASSERT_EQ(UpdateConfig(), 1);
    ASSERT_EQ(SetParam("big", std::string(20000, 'b').c_str()), 1);

    /* fill what is left */
    int fd = open(STORE_DIR "/filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::string chunk(4096, 'f');
    // Writes until the file system takes no more; the loop ends when write fails for lack of
    // space.
    while (write(fd, chunk.data(), chunk.size()) > 0) {
    }
    close(fd);

    EXPECT_EQ(SaveConfig(0), 0);
    EXPECT_EQ(storeText(), old);
    // The filler and the store are all that is there: the save that failed removed its own
    // temporary file.
    EXPECT_EQ(dir_entries(STORE_DIR), (std::set<std::string>{"filler", "tarn.conf"}));
    // Read with a larger buffer, as the default of 6,144 bytes would have the 20,000-byte value
    // refused.
    EXPECT_EQ(get("big", 30000).size(), 20000u);

    ASSERT_EQ(unlink(STORE_DIR "/filler"), 0);
    // No SetParam comes before this save, so what it writes is the change kept from the one that
    // failed.
    EXPECT_EQ(SaveConfig(0), 1);
    EXPECT_EQ(storeText(), old + "big=" + std::string(20000, 'b') + "\n");
}

TEST_F(ConfStore, SaveOnReadOnlyFileSystemFailsWholeAndStaysPending)
{
    mount_tmpfs("size=64k,mode=0755");
    writeFile(CONFSTORE_PATH, "a=1\n");
    // Made read-only before the load, which shows that loading does not need to write to the
    // folder.
    remount(MS_RDONLY);
    ASSERT_EQ(UpdateConfig(), 1);
    EXPECT_EQ(get("a"), "1");
    ASSERT_EQ(SetParam("a", "2"), 1);
    EXPECT_EQ(SaveConfig(0), 0);
    EXPECT_EQ(storeText(), "a=1\n");

    remount(0);
    EXPECT_EQ(SaveConfig(0), 1);
    EXPECT_EQ(storeText(), "a=2\n");
}

TEST_F(ConfStore, SaveAppliesChangesToTheCurrentFile)
{
    writeFile(CONFSTORE_PATH, "a=1\nb=1\n");
    ASSERT_EQ(UpdateConfig(), 1);
    /* another process changes the file after this one loaded it */
    writeFile(CONFSTORE_PATH, "a=1\nb=2\nc=3\n");
    ASSERT_EQ(SetParam("a", "9"), 1);
    ASSERT_EQ(SaveConfig(0), 1);
    // A save that wrote back the text loaded earlier would give b=1 and lose c. The change to a is
    // applied to the file as it is now.
    EXPECT_EQ(storeText(), "a=9\nb=2\nc=3\n");
    // The text in memory is the merged one after the save, without another load.
    EXPECT_EQ(get("c"), "3");
}

TEST_F(ConfStore, EndConfigDropsContentAndPendingChanges)
{
    writeFile(CONFSTORE_PATH, "a=1\n");
    ASSERT_EQ(UpdateConfig(), 1);
    ASSERT_EQ(SetParam("a", "2"), 1);
    EXPECT_EQ(EndConfig(), 1);
    EXPECT_EQ(SaveConfig(0), 1);
    EXPECT_EQ(storeText(), "a=1\n");

    writeFile(CONFSTORE_PATH, "a=5\n");
    // The new content is read, so the save with nothing pending did not load the old one and leave
    // it in memory.
    EXPECT_EQ(get("a"), "5");
}

TEST_F(ConfStore, ConcurrentSavesLoseNothing)
{
    const int procs = 4, rounds = 40;
    writeFile(CONFSTORE_PATH, "# shared\n");
    std::vector<pid_t> pids;
    for (int p = 0; p < procs; p++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child starts with a copy of the parent's memory, and drops any store state in
            // it.
            EndConfig();
            for (int r = 0; r < rounds; r++) {
                std::string key = "p" + std::to_string(p) + ".r" + std::to_string(r);
                // Each round loads, adds one key and saves while three other processes do the
                // same. If two saves could both start from the same file, the later rename would
                // drop the other's key.
                if (!UpdateConfig() || !SetParam(key.c_str(), "x") || !SaveConfig(0))
                    _exit(1);
                EndConfig();
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(UpdateConfig(), 1);
    for (int p = 0; p < procs; p++)
        for (int r = 0; r < rounds; r++) {
            std::string key = "p" + std::to_string(p) + ".r" + std::to_string(r);
            EXPECT_EQ(get(key.c_str()), "x") << key;
        }
    std::string content = storeText();
    EXPECT_EQ(content.rfind("# shared\n", 0), 0u);
    // 4 processes with 40 keys each and the comment line make 161 line ends. The reads above find
    // lost keys; this count also finds lines written twice.
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), procs * rounds + 1);
}

// An added line takes the end of the last complete line, or LF if there is none. In "a=1\nb=2\r"
// the bare CR is completed to CRLF, yet c follows the LF of the first line; "b=2\r" alone also
// gives LF for c.
TEST_F(ConfStore, NewKeyFollowsTheFileLineEndAfterABareCr)
{
    /* clang-format off */
    static const struct { const char *before, *after; } rows[] = {
        {"a=1\r\nb=2\r", "a=1\r\nb=2\r\nc=3\r\n"},
        {"a=1\nb=2\r",   "a=1\nb=2\r\nc=3\n"},
        {"b=2\r",        "b=2\r\nc=3\n"},
        {"a=1\r\nb=2",   "a=1\r\nb=2\r\nc=3\r\n"},
        {nullptr, nullptr},
    };
    /* clang-format on */
    for (int i = 0; rows[i].before; i++) {
        SCOPED_TRACE(i);
        EndConfig();
        writeFile(CONFSTORE_PATH, rows[i].before);
        ASSERT_EQ(UpdateConfig(), 1);
        // The bare CR at the end of the file counts as part of the line end, not of the value.
        EXPECT_EQ(get("b"), "2");
        ASSERT_EQ(SetParam("c", "3"), 1);
        ASSERT_EQ(SaveConfig(0), 1);
        EXPECT_EQ(storeText(), rows[i].after);
    }
}

TEST_F(ConfStore, RemovedLastLinesLeaveTheLineBeforeThemToFollow)
{
    /* the unterminated line goes, so the new key follows the CRLF before it */
    writeFile(CONFSTORE_PATH, "# top\r\nk=1\nx=1\r\nk=2");
    // Both lines of k go, the unterminated last one among them, which leaves "x=1\r\n" as the end
    // of the text.
    ASSERT_EQ(SetParamToDefault("k"), 1);
    ASSERT_EQ(SaveConfig(0), 1);
    EXPECT_EQ(storeText(), "# top\r\nx=1\r\n");
    ASSERT_EQ(SetParam("k", "3"), 1);
    ASSERT_EQ(SetParam("y", "4"), 1);
    // The last line of the file is removed in the same save that adds k and y; the new lines still
    // get CRLF.
    ASSERT_EQ(SetParamToDefault("x"), 1);
    ASSERT_EQ(SaveConfig(0), 1);
    EXPECT_EQ(storeText(), "# top\r\nk=3\r\ny=4\r\n");
    EXPECT_EQ(get("k"), "3");
    EXPECT_EQ(get("x"), "<unset>");

    /* a key removed and set again before the save is set once, at the end */
    ASSERT_EQ(SetParamToDefault("k"), 1);
    ASSERT_EQ(SetParam("k", "5"), 1);
    ASSERT_EQ(SaveConfig(0), 1);
    // The key stands once and in its old place before y: the later set takes over from the pending
    // removal.
    EXPECT_EQ(storeText(), "# top\r\nk=5\r\ny=4\r\n");
}

TEST_F(ConfStore, ManyKeysAreFoundAfterTheIndexGrows)
{
    std::string content;
    for (int i = 0; i < 3000; i++)
        content += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    writeFile(CONFSTORE_PATH, content);
    ASSERT_EQ(UpdateConfig(), 1);
    for (int i = 0; i < 3000; i += 2)
        ASSERT_EQ(SetParamToDefault(("k" + std::to_string(i)).c_str()), 1);
    for (int i = 3000; i < 6000; i++)
        ASSERT_EQ(SetParam(("k" + std::to_string(i)).c_str(), "new"), 1);
    ASSERT_EQ(SaveConfig(0), 1);
    // Makes the reads below load the saved file instead of using the text in memory.
    EndConfig();
    for (int i = 0; i < 6000; i++) {
        // Keys from 3000 up were added, odd ones below kept their number and even ones were
        // removed: k7 gives "7", k8 is unset and k3001 gives "new".
        std::string want = i >= 3000 ? "new" : i % 2 ? std::to_string(i) : "<unset>";
        ASSERT_EQ(get(("k" + std::to_string(i)).c_str()), want) << i;
    }
}

/* A save that adds keys grows the index of the text it keeps: the keys must
 * still be found there, without a reload in between. */
TEST_F(ConfStore, KeysAreFoundAfterASaveThatGrowsTheIndex)
{
    std::string content;
    for (int i = 0; i < 11; i++)
        content += "old" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    writeFile(CONFSTORE_PATH, content);
    ASSERT_EQ(UpdateConfig(), 1);
    // One old key changes in the same save, so the replaced line and the 20 added ones must all be
    // found beside the ten untouched keys.
    ASSERT_EQ(SetParam("old3", "changed"), 1);
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(SetParam(("new" + std::to_string(i)).c_str(), "n"), 1);
    ASSERT_EQ(SaveConfig(0), 1);
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(get(("old" + std::to_string(i)).c_str()), i == 3 ? "changed" : std::to_string(i))
            << i;
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(get(("new" + std::to_string(i)).c_str()), "n") << i;
}

/* Keys that an unkeyed hash would send to one slot (2,048 keys, a table of
 * 4,096 slots, their unseeded tags alike in the low 12 bits) spread over the
 * index like any others: a probe's distance from its start is short on
 * average and at worst, where the unkeyed hash would put them 1,023 slots
 * on average and 2,047 at worst. Every key is still found with its value. */
TEST_F(ConfStore, CraftedCollidingKeysSpreadOverTheIndex)
{
    const size_t n = 2048;
    const unsigned bits = 12;
    std::vector<std::string> keys = collidingKeys(n, bits, "ktl.");
    ASSERT_EQ(keys.size(), n);
    std::string content;
    for (size_t i = 0; i < n; i++) {
        // Confirms that the keys do collide without the seed; otherwise the test could pass with
        // keys that were harmless from the start.
        ASSERT_EQ(unseededTag(keys[i]) & ((1u << bits) - 1), 0u) << keys[i];
        content += keys[i] + "=" + std::to_string(i) + "\n";
    }
    writeFile(CONFSTORE_PATH, content);

    // A text of the test's own, loaded directly, gives access to the index slots, which the
    // store's calls do not show.
    ConfText text;
    ASSERT_EQ(conf_load(&text), 1);
    const std::vector<uint64_t> &slots = text.index.slots;
    // With more than 4,096 slots the start position would use bits beyond the 12 that are alike,
    // and the keys would spread even without a seed.
    ASSERT_LE(slots.size(), (size_t)1 << bits) << "the table outgrew the shared bits";
    size_t mask = slots.size() - 1, taken = 0, total = 0, longest = 0;
    for (size_t pos = 0; pos < slots.size(); pos++) {
        uint32_t item = (uint32_t)slots[pos];
        if (item == CONF_NONE || item == CONF_GONE)
            continue;
        // A slot holds the item number in its low 32 bits and the tag in its high 32 bits. The
        // tag's low bits give the slot where the probe starts.
        size_t start = (size_t)(slots[pos] >> 32) & mask;
        // The mask also handles a probe that runs over the end of the table: with 4,096 slots,
        // start 4095 and position 1 give a distance of 2.
        size_t distance = (pos - start) & mask;
        taken++;
        total += distance;
        longest = std::max(longest, distance);
    }
    EXPECT_EQ(taken, n);
    /* half full: about half a slot on average, a few dozen at worst */
    EXPECT_LT(total, 4 * n);
    // In one single run the distances would be 0 to 2,047, in total 2,096,128. The limits are a
    // total of 8,192, which is 4 per key, and less than 100 for the longest.
    EXPECT_LT(longest, (size_t)100);

    ASSERT_EQ(UpdateConfig(), 1);
    for (size_t i = 0; i < n; i++)
        ASSERT_EQ(get(keys[i].c_str()), std::to_string(i)) << keys[i];
}

TEST_F(ConfStore, SaveRemovesTheTemporaryFilesOfDeadSaves)
{
    writeFile(CONFSTORE_PATH, "a=1\n");
    /* what a save killed before its rename leaves, and names that only look alike */
    writeFile(STORE_DIR "/.tarn.conf.4242.7.0badcafe", "a=1\n", 0600);
    // The dead saves' names have two numbers and eight hex digits after the store's name. The ones
    // below miss this by another ending, seven digits, a suffix or no leading dot, and the last
    // one is a directory.
    writeFile(STORE_DIR "/.tarn.conf.1.0.00000001", "", 0600);
    writeFile(STORE_DIR "/.tarn.conf.swp", "editor");
    writeFile(STORE_DIR "/.tarn.conf.1.0.0000001", "");
    writeFile(STORE_DIR "/.tarn.conf.1.0.0badcafe.bak", "");
    writeFile(STORE_DIR "/tarn.conf.4242.7.0badcafe", "");
    ASSERT_EQ(mkdir(STORE_DIR "/.tarn.conf.2.0.0badcafe", 0755), 0);

    ASSERT_EQ(UpdateConfig(), 1);
    // The store, two dead temporary files, four names that look alike and the directory make
    // eight.
    EXPECT_EQ(dir_entries(STORE_DIR).size(), 8u) << "a load removes nothing";
    ASSERT_EQ(SetParam("a", "2"), 1);
    ASSERT_EQ(SaveConfig(0), 1);
    EXPECT_EQ(storeText(), "a=2\n");
    EXPECT_EQ(dir_entries(STORE_DIR),
              (std::set<std::string>{"tarn.conf", ".tarn.conf.swp", ".tarn.conf.1.0.0000001",
                                     ".tarn.conf.1.0.0badcafe.bak", "tarn.conf.4242.7.0badcafe",
                                     ".tarn.conf.2.0.0badcafe"}));
}

TEST_F(ConfStore, StoreThatIsNotARegularFileIsUnreadableAtOnce)
{
    /* clang-format off */
    static const struct { const char *what; int (*make)(void); } rows[] = {
        {"fifo",   [] { return mkfifo(CONFSTORE_PATH, 0644); }},
        {"device", [] { return symlink("/dev/zero", CONFSTORE_PATH); }},
        {nullptr,  nullptr},
    };
    /* clang-format on */
    for (int i = 0; rows[i].what; i++) {
        SCOPED_TRACE(rows[i].what);
        EndConfig();
        // Clears the entry of the row before; on the first row there is nothing to remove, so the
        // result is not checked.
        unlink(CONFSTORE_PATH);
        // Opening a FIFO for reading can wait for a writer, and reading /dev/zero does not come to
        // an end, so the store has to refuse both by their type.
        ASSERT_EQ(rows[i].make(), 0) << strerror(errno);
        /* a store that waited here would hold the folder's lock */
        EXPECT_EQ(UpdateConfig(), 0);
        EXPECT_EQ(get("a"), "<refused>");
        ASSERT_EQ(SetParam("a", "1"), 1);
        EXPECT_EQ(SaveConfig(0), 0);
        int fd = open(STORE_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // A lock belongs to the open description, so this new one would conflict even with a lock
        // still held in this process. LOCK_NB turns such a conflict into a failure instead of a
        // hang.
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock is free again";
        close(fd);
        struct stat st;
        // Looks at the entry itself, not at what a link points to: the save that failed must not
        // have put a regular file in its place.
        ASSERT_EQ(lstat(CONFSTORE_PATH, &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
}
