/* The temporary files of an atomic replace are named
 * ".TARGET.PID.COUNTER.NANOSECONDS" (the last in eight hex digits) and are
 * held under an exclusive flock by the process that writes them, so another
 * process can tell a dead one, whose lock went with its process, from one
 * still being written. */
#include "atomicfile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define CREATE_TRIES 100
/* Dead temporaries removed in one pass; more wait for the next replace. */
#define DEAD_MAX 64

static int lockFile(int fd, int how)
{
    while (flock(fd, how) != 0) {
        if (errno != EINTR)
            return -1;
    }
    return 0;
}

int atomic_create(int dirfd, const char *target, char *tmp, size_t size)
{
    static unsigned counter;

    for (int tries = 0; tries < CREATE_TRIES; tries++) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        int len = snprintf(tmp, size, ".%s.%ld.%u.%08lx", target, (long)getpid(), counter++,
                           (unsigned long)now.tv_nsec);
        if (len < 0 || (size_t)len >= size)
            return -1;
        int fd = openat(dirfd, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        /* A cleaner that opened the file before the lock was taken may have
         * removed it meanwhile: then the file is no longer in the folder and
         * a new name is tried. The creation mask must not change the mode. */
        struct stat st;
        if (lockFile(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0 || fchmod(fd, 0600) != 0) {
            close(fd);
            unlinkat(dirfd, tmp, 0);
            return -1;
        }
        if (st.st_nlink == 0) {
            close(fd);
            continue;
        }
        return fd;
    }
    return -1;
}

int atomic_commit(int dirfd, int fd, const char *tmp, const char *target, int failed)
{
    /* the lock of the open file ends with its last descriptor: this one
     * keeps it until the temporary name is gone */
    int hold = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    failed = fsync(fd) != 0 || failed;
    /* a file system that writes back at close reports its errors there */
    failed = close(fd) != 0 || failed;
    int result = 0;
    if (failed || renameat(dirfd, tmp, dirfd, target) != 0) {
        unlinkat(dirfd, tmp, 0);
        result = -1;
    } else {
        /* the rename is done; a folder that cannot be flushed still holds it */
        (void)fsync(dirfd);
    }
    if (hold >= 0)
        close(hold);
    return result;
}

/* Past a run of at least one character of set; null when there is none. */
static const char *skipRun(const char *p, const char *set)
{
    size_t n = strspn(p, set);
    return n == 0 ? nullptr : p + n;
}

/* Whether name is one that atomic_create makes for target, and nothing else
 * (an editor's ".NAME.swp" is not). */
static int isTempName(const char *name, const char *target)
{
    size_t len = strlen(target);
    if (name[0] != '.' || strncmp(name + 1, target, len) != 0 || name[len + 1] != '.')
        return 0;
    const char *p = skipRun(name + len + 2, "0123456789");
    if (p == nullptr || *p != '.' || (p = skipRun(p + 1, "0123456789")) == nullptr || *p != '.')
        return 0;
    const char *hex = p + 1;
    p = skipRun(hex, "0123456789abcdef");
    return p != nullptr && *p == '\0' && p - hex == 8;
}

/* Removes name when it is a regular file whose lock nobody holds. The check
 * that the name still leads to the locked file keeps a file that another
 * cleaner removed and a writer created anew from going with it. */
static void removeIfDead(int dirfd, const char *name)
{
    int fd = openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st, now;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirfd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
        unlinkat(dirfd, name, 0);
    close(fd);
}

void atomic_removeDead(int dirfd, const char *target)
{
    int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    /* collected first: the folder is not changed while it is read */
    char dead[DEAD_MAX][256];
    int count = 0;
    while (struct dirent *entry = readdir(dir)) {
        if (count < DEAD_MAX && strlen(entry->d_name) < sizeof dead[0] &&
            isTempName(entry->d_name, target))
            snprintf(dead[count++], sizeof dead[0], "%s", entry->d_name);
    }
    closedir(dir);
    for (int i = 0; i < count; i++)
        removeIfDead(dirfd, dead[i]);
}
