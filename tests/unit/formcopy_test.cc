/* Keeping a named parameter file as /etc/tarncfg.inp: content and mode of
 * the copy, the same file under other names, awkward names, failures that
 * must leave the old file whole and no temporary file behind (a file over
 * the size bound among them), and the temporary files of replaces that were
 * killed. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "formcopy.h"
#include "sandbox_fixture.h"

namespace
{

/* A new file at path: an entry already there, a link included, goes first. */
void replaceFile(const std::string &path, const std::string &content, mode_t mode = 0644)
{
    unlink(path.c_str());
    writeFile(path, content, mode);
}

/* Entries in /etc that a copy may have left behind. */
int leftovers()
{
    int n = 0;
    DIR *dir = opendir("/etc");
    if (!dir)
        return -1;
    while (struct dirent *e = readdir(dir)) {
        if (strncmp(e->d_name, ".tarncfg.inp.", 13) == 0)
            n++;
    }
    closedir(dir);
    return n;
}

struct stat statOf(const char *path)
{
    struct stat st;
    memset(&st, 0, sizeof st);
    EXPECT_EQ(lstat(path, &st), 0) << path;
    return st;
}

class FormCopy : public testing::Test
{
  protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/formcopy.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        scratch = tmpl;
        unlink(CFG_FORM_PATH);
    }
    void TearDown() override
    {
        EXPECT_EQ(leftovers(), 0);
        unlink(CFG_FORM_PATH);
        rmdir(CFG_FORM_PATH);
    }
    std::string scratch;
};

} // namespace

TEST_F(FormCopy, CopiesBytesOverTheOldFileWithMode0600)
{
    std::string content("Tree Name:T\n\0binary\xff\r\nno newline at the end", 42);
    content += std::string(100000, 'z');
    std::string src = scratch + "/params.inp";
    replaceFile(src, content, 0644);
    replaceFile(CFG_FORM_PATH, "old content\n", 0644);
    struct stat before = statOf(CFG_FORM_PATH);

    mode_t oldMask = umask(0);
    EXPECT_EQ(cfg_copyForm(src.c_str()), 0);
    umask(oldMask);

    EXPECT_EQ(readFile(CFG_FORM_PATH), content);
    struct stat after = statOf(CFG_FORM_PATH);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    /* replaced by a rename, not rewritten in place */
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(readFile(src), content) << "the source is only read";
}

/* A file of exactly the bound is an ordinary one. */
TEST_F(FormCopy, FileAtTheBoundIsCopied)
{
    std::string src = scratch + "/bound.inp";
    std::string content(CFG_FORM_MAX_SIZE, 'y');
    replaceFile(src, content);
    EXPECT_EQ(cfg_copyForm(src.c_str()), 0);
    EXPECT_EQ(readFile(CFG_FORM_PATH), content);
    EXPECT_EQ(cfg_formTooLarge(src.c_str()), 0);
    replaceFile(src, content + "y");
    EXPECT_EQ(cfg_formTooLarge(src.c_str()), 1);
}

TEST_F(FormCopy, CreatesTheFileWhenMissingAndCopiesAnEmptyFile)
{
    std::string src = scratch + "/empty.inp";
    replaceFile(src, "");
    mode_t oldMask = umask(077);
    EXPECT_EQ(cfg_copyForm(src.c_str()), 0);
    umask(oldMask);
    EXPECT_EQ(readFile(CFG_FORM_PATH), "");
    EXPECT_EQ(statOf(CFG_FORM_PATH).st_mode & 07777, 0600u);
}

TEST_F(FormCopy, SameFileUnderAnyNameIsLeftAlone)
{
    replaceFile(CFG_FORM_PATH, "kept\n", 0640);
    std::string hard = "/etc/tarncfg-second-name.inp";
    std::string soft = scratch + "/link.inp";
    std::string viaDir = scratch + "/etc-link";
    unlink(hard.c_str());
    ASSERT_EQ(link(CFG_FORM_PATH, hard.c_str()), 0);
    ASSERT_EQ(symlink(CFG_FORM_PATH, soft.c_str()), 0);
    ASSERT_EQ(symlink("/etc", viaDir.c_str()), 0);
    struct stat before = statOf(CFG_FORM_PATH);

    const std::string names[] = {
        CFG_FORM_PATH,      hard, soft, viaDir + "/tarncfg.inp", "/etc/../etc/tarncfg.inp",
        "/etc//tarncfg.inp"};
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(cfg_copyForm(name.c_str()), 0);
        struct stat after = statOf(CFG_FORM_PATH);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(readFile(CFG_FORM_PATH), "kept\n");
    }
    unlink(hard.c_str());
}

TEST_F(FormCopy, StandardFileThatLinksToTheSourceIsNotReplaced)
{
    std::string src = scratch + "/real.inp";
    replaceFile(src, "real\n");
    ASSERT_EQ(symlink(src.c_str(), CFG_FORM_PATH), 0);
    EXPECT_EQ(cfg_copyForm(src.c_str()), 0);
    EXPECT_TRUE(S_ISLNK(statOf(CFG_FORM_PATH).st_mode));
    EXPECT_EQ(readFile(src), "real\n");
}

TEST_F(FormCopy, AwkwardNamesAreOnlyFileNames)
{
    std::string dir = scratch + "/dir with blanks";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    /* a shell started from here would create this marker */
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(scratch.c_str()), 0);
    const std::string names[] = {
        dir + "/a 'single' \"double\"; touch injected",
        dir + "/$(touch injected)`touch injected`",
        dir + "/-starts-with-dash|pipe&amp>redirect<*?[x]",
        dir + "/line\nbreak",
        "dir with blanks/relative; touch injected",
    };
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        replaceFile(name, "value for " + name + "\n");
        EXPECT_EQ(cfg_copyForm(name.c_str()), 0);
        EXPECT_EQ(readFile(CFG_FORM_PATH), "value for " + name + "\n");
    }
    struct stat st;
    EXPECT_NE(stat("injected", &st), 0) << "a name must never reach a shell";
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(FormCopy, FailuresLeaveTheOldFileWhole)
{
    replaceFile(CFG_FORM_PATH, "old\n", 0600);
    std::string dir = scratch + "/a-folder";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string fifo = scratch + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    /* the last is a regular file whose reads fail: its copy must not
     * replace the old file with what was read before the error */
    /* one byte over the bound: a named file that grew after the start */
    std::string large = scratch + "/large.inp";
    replaceFile(large, std::string(CFG_FORM_MAX_SIZE + 1, 'x'));

    const std::string bad[] = {scratch + "/missing", dir,  fifo, "/dev/null",
                               "/proc/self/mem",     large};
    for (const std::string &name : bad) {
        SCOPED_TRACE(name);
        EXPECT_EQ(cfg_copyForm(name.c_str()), -1);
        EXPECT_EQ(readFile(CFG_FORM_PATH), "old\n");
    }
    EXPECT_EQ(cfg_copyForm(nullptr), -1);
    EXPECT_EQ(readFile(CFG_FORM_PATH), "old\n");
}

TEST_F(FormCopy, TargetThatCannotBeReplacedFailsWithoutLeftovers)
{
    /* a folder in the target's place makes the final rename fail */
    ASSERT_EQ(mkdir(CFG_FORM_PATH, 0755), 0);
    std::string src = scratch + "/params.inp";
    replaceFile(src, "new\n");
    EXPECT_EQ(cfg_copyForm(src.c_str()), -1);
    EXPECT_TRUE(S_ISDIR(statOf(CFG_FORM_PATH).st_mode));
}

namespace
{

/* A process that starts a replace of /etc/tarncfg.inp and stops before its
 * commit; its temporary file's path is in name. */
struct StoppedReplace {
    pid_t pid = -1;
    std::string name;
};

StoppedReplace startReplace()
{
    StoppedReplace r;
    int tell[2];
    if (pipe2(tell, O_CLOEXEC) != 0)
        return r;
    r.pid = fork();
    if (r.pid == 0) {
        char name[CFG_FORM_NEW_SIZE];
        int fd = cfg_newForm(name, sizeof name);
        if (fd < 0 || write(tell[1], name, strlen(name)) <= 0)
            _exit(1);
        for (;;)
            pause();
    }
    close(tell[1]);
    char buf[CFG_FORM_NEW_SIZE] = {0};
    ssize_t n = r.pid > 0 ? read(tell[0], buf, sizeof buf - 1) : -1;
    close(tell[0]);
    if (n > 0)
        r.name.assign(buf, (size_t)n);
    return r;
}

void endReplace(const StoppedReplace &r)
{
    if (r.pid > 0) {
        kill(r.pid, SIGKILL);
        waitpid(r.pid, nullptr, 0);
    }
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

} // namespace

TEST_F(FormCopy, TemporaryOfAKilledReplaceGoesWithTheNextOneAndALiveOneStays)
{
    StoppedReplace killed = startReplace();
    StoppedReplace live = startReplace();
    ASSERT_FALSE(killed.name.empty());
    ASSERT_FALSE(live.name.empty());
    endReplace(killed);
    ASSERT_TRUE(exists(killed.name)) << "a killed replace leaves its temporary file";
    /* names that only look like a temporary file */
    const std::string alike[] = {"/etc/.tarncfg.inp.swp", "/etc/.tarncfg.inp.1.0.0badcaf",
                                 "/etc/.tarncfg.inp.1.0.0badcafe.bak"};
    for (const std::string &name : alike)
        replaceFile(name, "");

    std::string src = scratch + "/params.inp";
    replaceFile(src, "new\n");
    EXPECT_EQ(cfg_copyForm(src.c_str()), 0);
    EXPECT_EQ(readFile(CFG_FORM_PATH), "new\n");
    EXPECT_FALSE(exists(killed.name)) << "the dead temporary file is removed";
    EXPECT_TRUE(exists(live.name)) << "a replace still running keeps its file";
    for (const std::string &name : alike) {
        EXPECT_TRUE(exists(name)) << name;
        unlink(name.c_str());
    }

    /* the form's replace cleans up the same way */
    endReplace(live);
    char name[CFG_FORM_NEW_SIZE];
    int fd = cfg_newForm(name, sizeof name);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(exists(live.name));
    EXPECT_EQ(cfg_commitForm(fd, name, 0), 0);
    EXPECT_EQ(readFile(CFG_FORM_PATH), "");
}
