/* The helpers that plug-ins call: directory creation and test on scratch
 * folders, the password dialogue in a child without a terminal, fed through
 * a pipe, and the conditional tree-name reset against the store. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "confstore.h"
#include "sandbox_fixture.h"
#include "tarncfg.h"
#include "text_match.h"

namespace
{

// Calls the plug-in helpers for folders, passwords and the tree name, and judges them by what they
// leave on disk, on the screen and in the globals. The folder tests describe a small tree as text,
// build it with layOut in a new scratch folder and inspect it after the call. The password tests
// go through runGetPassword, which runs the dialogue in a forked child and brings its results back
// through temporary files. The store tests write a store, set uninstallFlag, call the reset and
// read the file again, restoring the globals they changed.
std::string makeScratch()
{
    char tmpl[] = "/tmp/pluginhelpers.XXXXXX";
    EXPECT_NE(mkdtemp(tmpl), nullptr);
    return tmpl;
}

bool isDir(const std::string &path)
{
    struct stat st;
    // lstat does not follow links, so a link to a folder does not pass for a folder that was
    // created.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string &path)
{
    return sandbox_exists(path);
}

void touch(const std::string &path)
{
    std::ofstream(path) << "x\n";
}

/* Calls cfg_createDir on a writable copy of the text and checks that the
 * helper left the copy exactly as it was. */
int createDirChecked(const std::string &path)
{
    // The copy is writable, so a helper may cut the path in place while it walks, as long as it
    // mends it again.
    std::vector<char> text(path.begin(), path.end());
    text.push_back('\0');
    int result = cfg_createDir(text.data());
    // The string is read up to the first NUL, so a slash left cut would show as a shorter path.
    EXPECT_EQ(std::string(text.data()), path) << "caller's text changed";
    return result;
}

struct CreateCase {
    const char *name;
    const char *setup; /* shell-free layout: "d:NAME" dir, "f:NAME" file, "l:NAME>TARGET" link */
    const char *path;  /* relative to the scratch folder unless absolute */
    int relative;      /* run from inside the scratch folder */
    int expected;
    const char *created; /* entries that must be directories afterwards, blank-separated */
    const char *absent;  /* entries that must not exist afterwards */
};

// Items are separated by blanks and made from left to right, so a folder must stand before its
// contents, as in "d:a d:a/b". Names cannot contain blanks.
void layOut(const std::string &root, const char *setup)
{
    std::istringstream in(setup);
    std::string item;
    while (in >> item) {
        std::string what = item.substr(2);
        if (item[0] == 'd') {
            ASSERT_EQ(mkdir((root + "/" + what).c_str(), 0755), 0) << what;
        } else if (item[0] == 'f') {
            touch(root + "/" + what);
        } else {
            // Splits NAME>TARGET. The target is stored as written and so is relative to the link's
            // own folder: "via>real" makes via point to its neighbour real. Nothing checks that
            // the target exists, which is how the dangling links are made.
            size_t gt = what.find('>');
            ASSERT_EQ(
                symlink(what.substr(gt + 1).c_str(), (root + "/" + what.substr(0, gt)).c_str()), 0);
        }
    }
}

} // namespace

TEST(CreateDir, WalksThePathAndStopsAtTheFirstFailure)
{
    // A part that already exists is fine if the walk can go on through it. A plain file or a
    // dangling link in the middle gives -1, and the link's target must not be created. Trailing or
    // doubled slashes make no extra folder: "a/b/" yields a and a/b.
    static const CreateCase cases[] = {
        {"only the first exists", "d:a", "a/b/c", 0, 0, "a/b a/b/c", ""},
        {"relative with trailing slash", "", "a/b/", 1, 0, "a a/b", "a/b/b"},
        {"relative without slash", "", "x/y", 1, 0, "x x/y", ""},
        {"all exist", "d:a d:a/b", "a/b", 0, 0, "a a/b", ""},
        {"plain file in the middle", "f:file", "file/b/c", 0, -1, "", "file/b"},
        {"plain file at the end is accepted", "d:a f:a/file", "a/file", 0, 0, "a", ""},
        {"dangling link in the middle", "l:gone>nowhere", "gone/b", 0, -1, "", "nowhere"},
        {"link to a folder in the middle", "d:real l:via>real", "via/new", 0, 0, "real/new", ""},
        {"doubled slashes", "", "p//q", 0, 0, "p p/q", ""},
    };
    mode_t oldMask = umask(0);
    for (const CreateCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string root = makeScratch();
        layOut(root, c.setup);
        std::string path = c.relative ? c.path : root + "/" + c.path;
        // The working folder belongs to the whole process, so it is noted here and set back right
        // after the call, before the checks and the next case.
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        if (c.relative) {
            ASSERT_EQ(chdir(root.c_str()), 0);
        }
        int result = createDirChecked(path);
        if (c.relative) {
            ASSERT_EQ(chdir(cwd), 0);
        }
        EXPECT_EQ(result, c.expected);

        std::istringstream made(c.created);
        std::string entry;
        while (made >> entry) {
            EXPECT_TRUE(isDir(root + "/" + entry)) << entry;
        }
        std::istringstream gone(c.absent);
        while (gone >> entry)
            EXPECT_FALSE(exists(root + "/" + entry)) << entry;
    }
    umask(oldMask);
}

TEST(CreateDir, NewFoldersGetMode0744UnderTheCreationMask)
{
    std::string root = makeScratch();
    // With mask 0 the folders get exactly the mode the helper asks for. The mask is global to the
    // process and is put back before the checks.
    mode_t oldMask = umask(0);
    EXPECT_EQ(createDirChecked(root + "/m/n"), 0);
    umask(022);
    EXPECT_EQ(createDirChecked(root + "/o"), 0);
    umask(oldMask);

    struct stat st;
    ASSERT_EQ(stat((root + "/m").c_str(), &st), 0);
    // 07777 drops the file type and keeps the permission and special bits. The owner's 7 also lets
    // the walk enter m and create n in it.
    EXPECT_EQ(st.st_mode & 07777, 0744u);
    ASSERT_EQ(stat((root + "/m/n").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0744u);
    ASSERT_EQ(stat((root + "/o").c_str(), &st), 0);
    // Mask 022 removes write permission for group and others, which 0744 does not grant anyway, so
    // the result is 0744 again.
    EXPECT_EQ(st.st_mode & 07777, 0744u & ~022u);
}

TEST(CreateDir, AbsolutePathFromTheRootAndBadArguments)
{
    /* the leading slash of an absolute path is no folder of its own */
    std::string root = makeScratch();
    EXPECT_EQ(cfg_createDir((root + "/abs").c_str()), 0);
    EXPECT_TRUE(isDir(root + "/abs"));
    // Nothing has to be created for the root folder, and that counts as success. An empty or null
    // path, in contrast, is an error.
    EXPECT_EQ(cfg_createDir("/"), 0);
    /* a text in read-only memory: any write to it would crash the test */
    EXPECT_EQ(cfg_createDir("/tmp"), 0);
    EXPECT_EQ(cfg_createDir(""), -1);
    EXPECT_EQ(cfg_createDir(nullptr), -1);
}

TEST(ExistsDir, AnswersOneOnlyForFolders)
{
    std::string root = makeScratch();
    layOut(root, "d:dir f:file l:dirlink>dir l:filelink>file l:dangling>none");
    // Binding a local socket creates an entry that is neither file, folder nor link.
    std::string sock = root + "/sock";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // sun_path has a fixed size. Strictly less leaves room for the NUL that strcpy adds.
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    strcpy(addr.sun_path, sock.c_str());
    ASSERT_EQ(bind(fd, (struct sockaddr *)&addr, sizeof addr), 0);

    // Links are followed, so dirlink counts as a folder and filelink does not. An entry that is
    // missing or leads nowhere gives a plain 0, as do the empty and the null path below.
    static const struct {
        const char *entry;
        int expected;
    } cases[] = {
        {"dir", 1},      {"dirlink", 1}, {"file", 0}, {"filelink", 0},
        {"dangling", 0}, {"missing", 0}, {"sock", 0}, {"dir/", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(cfg_existsDir((root + "/" + c.entry).c_str()), c.expected);
    }
    EXPECT_EQ(cfg_existsDir(""), 0);
    EXPECT_EQ(cfg_existsDir(nullptr), 0);
    close(fd);
}

namespace
{

struct PasswordRun {
    int result;
    std::string password; /* "(null)" when the slot is null */
    std::string shown;    /* everything the child wrote on stdout and stderr */
    std::string unread;   /* input left over after the call */
};

/* Runs cfg_getpassword in a child that has no controlling terminal, so the
 * reader takes the typed lines from standard input. */
PasswordRun runGetPassword(const char *name, int iflag, const std::string &typed)
{
    PasswordRun run = {-99, "", "", ""};
    char outName[] = "/tmp/getpw-out.XXXXXX";
    char resName[] = "/tmp/getpw-res.XXXXXX";
    char inName[] = "/tmp/getpw-in.XXXXXX";
    // Three files connect parent and child: the typed input, what is shown, and the results. Files
    // need no reader while the child runs, so the parent can simply wait for it to end.
    int outFd = mkstemp(outName);
    int resFd = mkstemp(resName);
    int inFd = mkstemp(inName);
    EXPECT_GE(outFd, 0);
    EXPECT_GE(resFd, 0);
    EXPECT_GE(inFd, 0);
    EXPECT_EQ(write(inFd, typed.data(), typed.size()), (ssize_t)typed.size());
    // The child shares this descriptor's offset. Without the rewind it would start behind the text
    // and see the end of input at once.
    lseek(inFd, 0, SEEK_SET);

    // Empties the buffers before the fork, so that the child's own flush does not write the
    // parent's text into the captured output.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(outFd, 2);
        IFlag = iflag;
        // A known earlier password shows whether the call replaced it. It is a heap copy because
        // the dialogue may free the value it replaces.
        password = strdup("old");
        int result = cfg_getpassword(name);
        fflush(stdout);
        fflush(stderr);
        std::string rest;
        char c;
        // Reads the descriptor directly, so only bytes that the dialogue did not take arrive here.
        // Had it read ahead into a buffer, the following lines would be missing.
        while (read(0, &c, 1) == 1)
            rest += c;
        FILE *res = fdopen(resFd, "w");
        // The result and the password take one line each and the unread input comes last, because
        // it may contain newlines itself. The parent reads the file back in that order.
        fprintf(res, "%d\n%s\n%s", result, password ? password : "(null)", rest.c_str());
        fclose(res);
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::ifstream res(resName);
    std::string line;
    std::getline(res, line);
    run.result = atoi(line.c_str());
    std::getline(res, run.password);
    std::stringstream rest;
    rest << res.rdbuf();
    run.unread = rest.str();
    std::ifstream out(outName);
    std::stringstream shown;
    shown << out.rdbuf();
    run.shown = shown.str();
    close(outFd);
    close(resFd);
    close(inFd);
    unlink(outName);
    unlink(resName);
    unlink(inName);
    return run;
}

} // namespace

TEST(GetPassword, DialogueTable)
{
    // Each typed text is a script of lines. "one, two, three, three" fails the first comparison
    // and starts over with both prompts, hence 2 and 2. "p, empty, n, p" declines the empty
    // re-entry and repeats that prompt alone, hence 1 and 2. When the input ends early the result
    // is -1, and the password is the last first entry taken, or "old" if there was none.
    static const struct {
        const char *name;
        int iflag;
        const char *typed;
        int result;
        const char *password;
        int prompts;   /* "Enter the password for" shown */
        int reprompts; /* "Re-enter the password for" shown */
        const char *message;
        const char *unread;
    } cases[] = {
        {"single entry", 0, "secret\nnext\n", 0, "secret", 1, 0, "", "next\n"},
        {"re-entry that matches", 1, "secret\nsecret\n", 0, "secret", 1, 1, "", ""},
        {"re-entry that differs starts again", 1, "one\ntwo\nthree\nthree\n", 0, "three", 2, 2,
         "Passwords don't match. Try again...\n", ""},
        {"blank in the password", 0, "a b\nok\n", 0, "ok", 2, 0,
         "Password contains space character(s). Try again....\n", ""},
        {"empty password confirmed", 0, "\ny\n", 0, "", 1, 0,
         "You entered a NULL password. Confirm entry?", ""},
        {"empty password declined", 0, "\nn\nx\n", 0, "x", 2, 0,
         "You entered a NULL password. Confirm entry?", ""},
        {"empty re-entry declined repeats only the re-entry", 1, "p\n\nn\np\n", 0, "p", 1, 2,
         "You entered a NULL password. Confirm entry?", ""},
        {"empty re-entry confirmed is compared", 1, "p\n\ny\np\np\n", 0, "p", 2, 2,
         "Passwords don't match. Try again...\n", ""},
        {"end of input at the first entry", 0, "", -1, "old", 1, 0, "", ""},
        /* an entry becomes the password before its re-entry is read */
        {"end of input at the re-entry", 1, "p\n", -1, "p", 1, 1, "", ""},
        {"end of input after a re-entry that differs", 1, "one\ntwo\n", -1, "one", 2, 1,
         "Passwords don't match. Try again...\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PasswordRun run = runGetPassword("CN=admin.O=corp", c.iflag, c.typed);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.password, c.password);
        // The search is case-sensitive, so "Re-enter the password for" is not counted as a first
        // prompt.
        EXPECT_EQ(countOf(run.shown, "Enter the password for CN=admin.O=corp:"), c.prompts);
        EXPECT_EQ(countOf(run.shown, "Re-enter the password for CN=admin.O=corp:"), c.reprompts);
        // Rows without a message skip this, since searching for an empty text would succeed in any
        // output.
        if (*c.message) {
            EXPECT_NE(run.shown.find(c.message), std::string::npos) << run.shown;
        }
        EXPECT_EQ(run.unread, c.unread);
        /* the typed secrets never come back */
        EXPECT_EQ(run.shown.find("secret"), std::string::npos);
    }
}

TEST(GetPassword, NullNameAsksNothing)
{
    PasswordRun run = runGetPassword(nullptr, 1, "secret\n");
    // A null name counts as success: nothing is asked or read, and the old password stays.
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.password, "old");
    EXPECT_EQ(run.shown, "");
    EXPECT_EQ(run.unread, "secret\n");
}

TEST(GetPassword, NameTooLongForThePromptIsRefused)
{
    /* "Enter the password for " is 23 bytes and ":" one more; the re-entry
     * prompt is three bytes longer and only matters when IFlag asks for it. */
    std::string fitsFirstOnly(6144 - 1 - 24 - 1, 'n');
    // Counted against 6144 bytes including the closing NUL. This name has 6116 characters, and
    // with the 27 of the re-entry prompt and the NUL that is exactly 6144. The name above has
    // 6118: its first prompt needs 6143 bytes, its re-entry prompt 6146.
    std::string fitsBoth(6144 - 1 - 27, 'n');
    std::string huge(20000, 'h');

    // The re-entry prompt is what does not fit, yet the refusal must come before the first prompt,
    // with the input untouched and the old password in place.
    PasswordRun run = runGetPassword(fitsFirstOnly.c_str(), 1, "secret\nsecret\n");
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.password, "old");
    EXPECT_EQ(run.unread, "secret\nsecret\n") << "nothing may be read";
    EXPECT_EQ(run.shown.find("password for"), std::string::npos);
    EXPECT_NE(run.shown.find("too long"), std::string::npos) << run.shown;

    // The same name is accepted when IFlag is 0, because the longer prompt is never needed.
    run = runGetPassword(fitsFirstOnly.c_str(), 0, "pw\n");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.password, "pw");
    EXPECT_NE(run.shown.find("Enter the password for " + fitsFirstOnly + ":"), std::string::npos);

    static const int iflags[] = {0, 1};
    for (int iflag : iflags) {
        SCOPED_TRACE(iflag);
        run = runGetPassword(huge.c_str(), iflag, "secret\n");
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.password, "old");
        EXPECT_EQ(run.unread, "secret\n");
        EXPECT_NE(run.shown.find("too long"), std::string::npos);

        run = runGetPassword(fitsBoth.c_str(), iflag, "pw\npw\n");
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.password, "pw");
        // iflag doubles as the expected count: no re-entry prompt for 0 and one for 1.
        EXPECT_EQ(countOf(run.shown, "Re-enter the password for " + fitsBoth + ":"), iflag);
    }
}

namespace
{

void writeStore(const std::string &content)
{
    // The write stands between EndConfig and UpdateConfig, so that the configuration loaded
    // afterwards is the new text and not one held from an earlier case. Keep this order.
    EndConfig();
    writeFile(CONFSTORE_PATH, content);
    UpdateConfig();
}

std::string readStore()
{
    return readFile(CONFSTORE_PATH);
}

} // namespace

TEST(ResetTreeNameIfRequired, DependsOnTheRunAndWhatStaysConfigured)
{
    // The result tells only whether the run was an uninstall that went well: it is 0 both when the
    // name is removed and when a module that is still configured keeps it. treeKept tells these
    // apart. An install run gives -1 and leaves the store alone.
    static const struct {
        const char *name;
        int uninstall;
        const char *store;
        int expected;
        int treeKept;
        int emptySlots; /* probe slots emptied, as a plug-in could do */
    } cases[] = {
        {"install run touches nothing", 0, "ktl.base.tree-name=T\n", -1, 1, 0},
        {"account module still configured", 1,
         "ktl.base.tree-name=T\nktl.pellam.base-name=O=corp\n", 0, 1, 0},
        {"server still configured", 1, "ktl.base.tree-name=T\nktl.tarn.server-context=O=corp\n", 0,
         1, 0},
        {"nothing left configured", 1, "ktl.base.tree-name=T\nother=1\n", 0, 0, 0},
        {"empty slots: account module still configured", 1,
         "ktl.base.tree-name=T\nktl.pellam.base-name=O=corp\n", 0, 1, 1},
        {"empty slots: server still configured", 1,
         "ktl.base.tree-name=T\nktl.tarn.server-context=O=corp\n", 0, 1, 1},
    };
    int savedUninstall = uninstallFlag;
    CfgProbeFn savedTarn = TARN_isInstalled;
    CfgProbeFn savedPellam = PELLAM_isInstalled;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeStore(c.store);
        uninstallFlag = c.uninstall;
        // With both probe slots null the helper must neither crash nor take the modules for gone:
        // the name has to stay, as it does with the slots filled.
        if (c.emptySlots)
            TARN_isInstalled = PELLAM_isInstalled = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(cfg_resetTreeNameIfRequired(), c.expected);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        TARN_isInstalled = savedTarn;
        PELLAM_isInstalled = savedPellam;
        // The configuration is closed before the file is read, so the check looks at what was
        // saved and not at a state in memory.
        EndConfig();
        std::string after = readStore();
        EXPECT_EQ(after.find("ktl.base.tree-name=T") != std::string::npos, c.treeKept != 0)
            << after;
        if (!c.treeKept) {
            // Removing the name must leave the other settings in the file.
            EXPECT_NE(after.find("other=1"), std::string::npos);
        }
    }
    uninstallFlag = savedUninstall;
}

TEST(ResetTreeNameIfRequired, FailedResetIsReported)
{
    writeStore("ktl.base.tree-name=T\n");
    /* a read-only view of the store's folder makes the save fail */
    ASSERT_EQ(system("mount --bind /etc/opt/tarn /etc/opt/tarn && "
                     "mount -o remount,bind,ro /etc/opt/tarn"),
              0);
    int savedUninstall = uninstallFlag;
    uninstallFlag = 1;
    testing::internal::CaptureStderr();
    int result = cfg_resetTreeNameIfRequired();
    std::string shown = testing::internal::GetCapturedStderr();
    // The flag, the store and the mount are all put back before the checks. EndConfig precedes
    // umount, which fails while a file in the folder is still open.
    uninstallFlag = savedUninstall;
    EndConfig();
    ASSERT_EQ(system("umount /etc/opt/tarn"), 0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(shown, "Unable to reset parameter ktl.base.tree-name to default.\n"
                     "Please remove it manually from your TARN configuration file if the file is "
                     "present.\n");
    // A failed save must leave the old file whole, with the name still in it.
    EXPECT_NE(readStore().find("ktl.base.tree-name=T"), std::string::npos);
}
