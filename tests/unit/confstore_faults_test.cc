/* The store's saves when the system fails them late: this binary puts its
 * own close() in front of the C library's, so that the close of the save's
 * temporary file can be made to fail as a full or broken disk makes it fail
 * on file systems that write back at close. Runs inside the simulated host. */
#include <dirent.h>
#include <errno.h>
#include <limits.h>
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
