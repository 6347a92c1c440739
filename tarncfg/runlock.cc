/* The host's run lock: /run/tarncfg/lock, in a folder only root can write,
 * taken with flock for every run of an operation and held until the process
 * ends. flock and not a record lock, because it belongs to the open file and
 * so survives fork and exec: a process that holds the lock for a longer task
 * hands its locked descriptor to the tool it starts (TARNCFG_LOCK_FD), and
 * the lock lasts as long as either of them runs. Nothing found at the two
 * paths is ever repaired: what is not root's alone is refused. */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "i18n.h"
#include "runlock.h"

#define LOCK_NAME "lock"

/* Why the lock could not be opened. */
typedef enum { LOCK_BAD_DIR, LOCK_BAD_FILE, LOCK_ERROR } LockFailure;

/* A descriptor of the lock file handed down by the caller, and the one
 * that holds the lock (kept open to the end of the process). */
static int adoptedFd = -1;
static int heldFd = -1;

/* The file is of the type, owned by root, and has exactly the mode. */
static int rootsAlone(const struct stat *st, mode_t type, mode_t mode)
{
    return (st->st_mode & S_IFMT) == type && st->st_uid == 0 && (st->st_mode & 07777) == mode;
}

/* Opens the folder, made first when it is missing and create is set: its
 * descriptor, or -1 with *why set (errno tells the error). */
static int openFolder(int create, LockFailure *why)
{
    struct stat before;
    int created = 0;
    *why = LOCK_ERROR;
    if (lstat(CFG_RUNLOCK_DIR, &before) != 0) {
        if (errno != ENOENT || !create)
            return -1;
        if (mkdir(CFG_RUNLOCK_DIR, 0700) == 0)
            created = 1;
        else if (errno != EEXIST)
            return -1;
        if (lstat(CFG_RUNLOCK_DIR, &before) != 0)
            return -1;
    }
    /* a link, a FIFO or a socket is never opened */
    if (!S_ISDIR(before.st_mode)) {
        *why = LOCK_BAD_DIR;
        return -1;
    }
    int fd = open(CFG_RUNLOCK_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP)
            *why = LOCK_BAD_DIR;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    /* the umask may have taken bits off the folder just made */
    if (created && st.st_dev == before.st_dev && st.st_ino == before.st_ino &&
        fchmod(fd, 0700) == 0)
        st.st_mode = (st.st_mode & ~(mode_t)07777) | 0700;
    if (st.st_dev != before.st_dev || st.st_ino != before.st_ino ||
        !rootsAlone(&st, S_IFDIR, 0700)) {
        close(fd);
        *why = LOCK_BAD_DIR;
        return -1;
    }
    return fd;
}

/* Opens the lock file in the folder, created with mode 0600 whatever the
 * umask when it is missing: its descriptor, or -1 with *why set. */
static int openLockFile(int dirFd, LockFailure *why)
{
    *why = LOCK_ERROR;
    int fd = openat(dirFd, LOCK_NAME, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (fchmod(fd, 0600) != 0) {
            close(fd);
            return -1;
        }
    } else if (errno == EEXIST) {
        /* O_NONBLOCK: a FIFO planted there must not hold the open */
        fd = openat(dirFd, LOCK_NAME, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    struct stat st;
    if (fd < 0) {
        int saved = errno;
        if (fstatat(dirFd, LOCK_NAME, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
            *why = LOCK_BAD_FILE;
        errno = saved;
        return -1;
    }
    if (fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    if (!rootsAlone(&st, S_IFREG, 0600)) {
        close(fd);
        *why = LOCK_BAD_FILE;
        return -1;
    }
    return fd;
}

static void reportFailure(LockFailure why, int error)
{
    if (why == LOCK_BAD_DIR) {
        fprintf(stderr,
                /* TRANSLATORS: %s is the folder's path, /run/tarncfg. */
                _("%s is not a folder that only root can change: it must be a "
                  "directory owned by root with mode 0700. Nothing was done.\n"),
                CFG_RUNLOCK_DIR);
    } else if (why == LOCK_BAD_FILE) {
        fprintf(stderr,
                /* TRANSLATORS: %s is the lock file's path, /run/tarncfg/lock. */
                _("%s is not a file that only root can change: it must be a "
                  "regular file owned by root with mode 0600. Nothing was done.\n"),
                CFG_RUNLOCK_FILE);
    } else {
        /* TRANSLATORS: the first %s is the lock file's path, the second the
           system's reason. */
        fprintf(stderr, _("Cannot take the run lock %s: %s.\n"), CFG_RUNLOCK_FILE, strerror(error));
    }
}

/* The process that holds the lock, as it wrote itself into the file; 0
 * when the file holds no number (yet). */
static long holderPid(int fd)
{
    char buf[32];
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    char *end;
    long pid = strtol(buf, &end, 10);
    return end != buf && pid > 0 && pid <= INT_MAX ? pid : 0;
}

static void writeHolder(int fd)
{
    char buf[32];
    int len = snprintf(buf, sizeof buf, "%ld\n", (long)getpid());
    /* the number only informs the message of a later run: a failed write
     * leaves the lock held all the same */
    if (ftruncate(fd, 0) != 0)
        return;
    ssize_t written = pwrite(fd, buf, (size_t)len, 0);
    (void)written;
}

void cfg_adoptRunLock(void)
{
    const char *text = getenv(CFG_RUNLOCK_FD_ENV);
    if (text == nullptr)
        return;
    char *end;
    errno = 0;
    long number = strtol(text, &end, 10);
    int parsed =
        text[0] >= '0' && text[0] <= '9' && *end == '\0' && errno == 0 && number <= INT_MAX;
    /* no command the tool starts sees the variable, whatever it named */
    unsetenv(CFG_RUNLOCK_FD_ENV);
    if (!parsed)
        return;

    int fd = (int)number;
    LockFailure why;
    int dirFd = openFolder(0, &why);
    if (dirFd < 0)
        return;
    struct stat held;
    struct stat named;
    int same = fstat(fd, &held) == 0 &&
               fstatat(dirFd, LOCK_NAME, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
               held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
               rootsAlone(&held, S_IFREG, 0600);
    close(dirFd);
    if (!same)
        return;
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0 || fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0)
        return;
    adoptedFd = fd;
}

int cfg_takeRunLock(void)
{
    if (heldFd >= 0)
        return 0;
    /* succeeds when the caller's open file holds the lock (or nobody does) */
    if (adoptedFd >= 0 && flock(adoptedFd, LOCK_EX | LOCK_NB) == 0) {
        /* the tool may outlive the holder that started it: it names itself */
        writeHolder(adoptedFd);
        heldFd = adoptedFd;
        return 0;
    }

    LockFailure why;
    int dirFd = openFolder(1, &why);
    if (dirFd < 0) {
        reportFailure(why, errno);
        return -1;
    }
    int fd = openLockFile(dirFd, &why);
    int error = errno;
    close(dirFd);
    if (fd < 0) {
        reportFailure(why, error);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        if (error == EWOULDBLOCK)
            /* TRANSLATORS: %d is the process id of the run that holds the lock. */
            fprintf(stderr, _("Another run of tarncfg is in progress (process %d).\n"),
                    (int)holderPid(fd));
        else
            reportFailure(LOCK_ERROR, error);
        close(fd);
        return -1;
    }
    writeHolder(fd);
    heldFd = fd;
    return 0;
}
