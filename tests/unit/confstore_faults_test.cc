/* The store's loads and saves when the system fails them late: this binary
 * puts its own close() in front of the C library's, so that the close of the
 * save's temporary file can be made to fail as a full or broken disk makes it
 * fail on file systems that write back at close, and its own openat(), so
 * that the store can be swapped for a FIFO between the type check and the
 * open. Runs inside the simulated host. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "sandbox_fixture.h"

#define STORE_DIR "/etc/opt/tarn"

/* How many closes of a store temporary file are still to fail. */
static volatile int failTempCloses;
static int tempClosesSeen;

static bool is_store_temp(int fd)
{
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    /* the duplicate that keeps the lock of a failed save's file is closed
     * after the file's name is gone ("... (deleted)"): not the save's close */
    const char deleted[] = " (deleted)";
    if ((size_t)n >= sizeof deleted && strcmp(target + n - (sizeof deleted - 1), deleted) == 0)
        return false;
    return strncmp(target, STORE_DIR "/.tarn.conf.", strlen(STORE_DIR "/.tarn.conf.")) == 0;
}

/* The library resolves close() to this one, which the test binary exports.
 * The descriptor is closed in any case, as the system does when close
 * reports a write-back error. */
extern "C" int close(int fd)
{
    bool fail = failTempCloses > 0 && is_store_temp(fd);
    if (is_store_temp(fd))
        tempClosesSeen++;
    long r = syscall(SYS_close, fd);
    if (fail && r == 0) {
        failTempCloses--;
        errno = EIO;
        return -1;
    }
    return (int)r;
}

/* While set, the next open of the store's name first renames a FIFO over
 * the store, as another process could between the check and the open. */
static volatile int swapFifoAtOpen;

extern "C" int openat(int dirfd, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    if (swapFifoAtOpen && strcmp(path, strrchr(CONFSTORE_PATH, '/') + 1) == 0) {
        swapFifoAtOpen = 0;
        if (mkfifo(STORE_DIR "/swapped-in", 0644) != 0 ||
            rename(STORE_DIR "/swapped-in", CONFSTORE_PATH) != 0)
            _exit(96);
    }
    return (int)syscall(SYS_openat, dirfd, path, flags, mode);
}

static std::set<std::string> store_folder(void)
{
    std::set<std::string> names;
    if (DIR *d = opendir(STORE_DIR)) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.' || (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")))
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(ConfStoreFaults, FailedCloseOfTheTemporaryFileFailsTheSave)
{
    ASSERT_TRUE(insideSandbox()) << "run inside sim/host";
    emptyStoreFolder();
    writeFile(CONFSTORE_PATH, "a=1\n# kept\n");
    ASSERT_EQ(UpdateConfig(), 1);
    ASSERT_EQ(SetParam("a", "2"), 1);

    failTempCloses = 1;
    tempClosesSeen = 0;
    EXPECT_EQ(SaveConfig(0), 0);
    EXPECT_EQ(tempClosesSeen, 1) << "the save closed its temporary file once";
    EXPECT_EQ(failTempCloses, 0);
    EXPECT_EQ(storeText(), "a=1\n# kept\n");
    EXPECT_EQ(store_folder(), std::set<std::string>{"tarn.conf"}) << "no temporary file is left";

    /* the change is still pending and goes out with the next save */
    char buf[16];
    EXPECT_EQ(GetParam("a", buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "2");
    EXPECT_EQ(SaveConfig(0), 1);
    EXPECT_EQ(storeText(), "a=2\n# kept\n");
    EndConfig();
}

static volatile sig_atomic_t alarmRang;

static void ring(int)
{
    alarmRang = 1;
}

TEST(ConfStoreFaults, FifoSwappedInBeforeTheOpenIsRefusedAtOnce)
{
    ASSERT_TRUE(insideSandbox()) << "run inside sim/host";
    emptyStoreFolder();
    writeFile(CONFSTORE_PATH, "a=1\n");

    /* an open that waited for a writer would hold the folder's lock; the
     * alarm ends such a wait, and tells it from a refusal at once */
    struct sigaction sa, old;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = ring;
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
    alarmRang = 0;
    swapFifoAtOpen = 1;
    alarm(10);
    int loaded = UpdateConfig();
    alarm(0);
    sigaction(SIGALRM, &old, nullptr);

    EXPECT_EQ(swapFifoAtOpen, 0) << "the store was opened by its name";
    EXPECT_FALSE(alarmRang) << "the open waited for a writer";
    EXPECT_EQ(loaded, 0);
    struct stat st;
    ASSERT_EQ(lstat(CONFSTORE_PATH, &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    unlink(CONFSTORE_PATH);
    EndConfig();
}
