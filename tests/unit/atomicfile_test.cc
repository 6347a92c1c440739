/* The atomic replace of a file (fileio/atomicfile.cc) under the faults that
 * only show on a bad day: a file planted at the name of the next temporary
 * file, and a power cut after the rename, which loses the new name unless
 * the folder was flushed. This binary puts its own clock_gettime(), fsync()
 * and renameat() in front of the C library's (the store library resolves
 * them to these too): the clock can be held still, so that the next
 * temporary name is known, and every flush and rename is recorded. Runs
 * inside the simulated host. */
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "atomicfile.h"
#include "confstore.h"
#include "fdio.h"
#include "formcopy.h"
#include "sandbox_fixture.h"

/* While set, the realtime clock stands at this many nanoseconds. */
static volatile long heldNanoseconds = -1;

extern "C" int clock_gettime(clockid_t clock, struct timespec *ts)
{
    long r = syscall(SYS_clock_gettime, clock, ts);
    if (r == 0 && clock == CLOCK_REALTIME && heldNanoseconds >= 0) {
        ts->tv_sec = 1700000000;
        ts->tv_nsec = heldNanoseconds;
    }
    return (int)r;
}

/* What the replace did, in order: a rename to a name, or the flush of a
 * folder (dev, ino) or of a file. */
struct Event {
    bool isRename;
    std::string newName;
    bool isFolder;
    dev_t dev;
    ino_t ino;
};
static std::vector<Event> *events;

extern "C" int fsync(int fd)
{
    struct stat st;
    if (events != nullptr && fstat(fd, &st) == 0)
        events->push_back(Event{false, "", S_ISDIR(st.st_mode), st.st_dev, st.st_ino});
    return (int)syscall(SYS_fsync, fd);
}

extern "C" int renameat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath)
{
    long r = syscall(SYS_renameat, olddirfd, oldpath, newdirfd, newpath);
    if (r == 0 && events != nullptr)
        events->push_back(Event{true, newpath, false, 0, 0});
    return (int)r;
}

namespace
{

struct stat statOf(const std::string &path)
{
    struct stat st;
    memset(&st, 0, sizeof st);
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

/* Whether the folder was flushed after target got its new name: the rename
 * to target comes first, a flush of the folder later. */
bool folderFlushedAfterRename(const std::string &folder, const std::string &target)
{
    struct stat dir = statOf(folder);
    bool renamed = false;
    for (const Event &e : *events) {
        if (e.isRename && e.newName == target)
            renamed = true;
        else if (renamed && !e.isRename && e.isFolder && e.dev == dir.st_dev && e.ino == dir.st_ino)
            return true;
    }
    return false;
}

class AtomicFile : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(insideSandbox()) << "run inside sim/host";
        char tmpl[] = "/tmp/atomicfile.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        scratch = tmpl;
        dirfd = open(tmpl, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dirfd, 0);
        events = &recorded;
    }
    void TearDown() override
    {
        events = nullptr;
        heldNanoseconds = -1;
        close(dirfd);
        sandbox_sh("rm -rf '" + scratch + "'");
        unlink(CFG_FORM_PATH);
    }
    std::string scratch;
    int dirfd = -1;
    std::vector<Event> recorded;
};

} // namespace

TEST_F(AtomicFile, PlantedFileAtTheNextTemporaryNameIsNeitherTakenNorTouched)
{
    heldNanoseconds = 0x1234;
    char tmp[64];
    /* the first temporary tells the counter; the next name is then known */
    int fd = atomic_create(dirfd, "target", tmp, sizeof tmp);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(atomic_commit(dirfd, fd, tmp, "target", 1), -1);
    unsigned long pid, counter;
    ASSERT_EQ(sscanf(tmp, ".target.%lu.%lu.", &pid, &counter), 2) << tmp;
    EXPECT_EQ(pid, (unsigned long)getpid());
    char next[64];
    snprintf(next, sizeof next, ".target.%lu.%lu.00001234", pid, counter + 1);

    std::string planted = scratch + "/" + next;
    writeFile(planted, "planted\n", 0644);
    struct stat before = statOf(planted);

    fd = atomic_create(dirfd, "target", tmp, sizeof tmp);
    if (fd >= 0) {
        EXPECT_STRNE(tmp, next) << "the planted file was taken as the temporary";
        ASSERT_EQ(fd_writeAll(fd, "new\n", 4), 0);
        EXPECT_EQ(atomic_commit(dirfd, fd, tmp, "target", 0), 0);
        EXPECT_EQ(readFile(scratch + "/target"), "new\n");
        EXPECT_NE(statOf(scratch + "/target").st_ino, before.st_ino);
    }
    struct stat after = statOf(planted);
    EXPECT_EQ(readFile(planted), "planted\n");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

TEST_F(AtomicFile, FolderIsFlushedAfterTheRenameOfTheFormTheCopyAndTheStore)
{
    /* the form, as the collection writes it */
    char name[CFG_FORM_NEW_SIZE];
    int fd = cfg_newForm(name, sizeof name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fd_writeAll(fd, "Tree Name:T\n", 12), 0);
    recorded.clear();
    ASSERT_EQ(cfg_commitForm(fd, name, 0), 0);
    EXPECT_TRUE(folderFlushedAfterRename("/etc", "tarncfg.inp")) << "the form";

    /* a -f file kept as the standard one */
    std::string src = scratch + "/named.inp";
    writeFile(src, "Tree Name:U\n");
    recorded.clear();
    ASSERT_EQ(cfg_copyForm(src.c_str()), 0);
    EXPECT_EQ(readFile(CFG_FORM_PATH), "Tree Name:U\n");
    EXPECT_TRUE(folderFlushedAfterRename("/etc", "tarncfg.inp")) << "the -f copy";

    /* the store */
    emptyStoreFolder();
    writeFile(CONFSTORE_PATH, "a=1\n");
    ASSERT_EQ(UpdateConfig(), 1);
    ASSERT_EQ(SetParam("a", "2"), 1);
    recorded.clear();
    ASSERT_EQ(SaveConfig(0), 1);
    EXPECT_EQ(storeText(), "a=2\n");
    std::string store = CONFSTORE_PATH;
    EXPECT_TRUE(folderFlushedAfterRename(store.substr(0, store.rfind('/')),
                                         store.substr(store.rfind('/') + 1)))
        << "the store";
}
