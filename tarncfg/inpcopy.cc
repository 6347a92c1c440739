/* Replacing /etc/tarncfg.inp: a new content goes into a private temporary
 * file in /etc, which then takes the place of the entry in one rename, so
 * the form never goes through a link and another name of the old file keeps
 * it. The collection writes its form so, and a parameter file named on the
 * command line is kept as the standard one by copying its bytes the same
 * way. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "internal.h"

/* The temporary file sits beside the target so that the rename is atomic. */
#define INPCOPY_DIR "/etc"
#define INPCOPY_TMP_PREFIX "/etc/.tarncfg.inp."
static_assert(sizeof INPCOPY_TMP_PREFIX + 64 <= CFG_INPFILE_NEW_SIZE,
              "room for the temporary name");
#define INPCOPY_TRIES 100

static int copyBytes(int in, int out)
{
    char buf[8192];

    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            return 0;
        if (cfg_writeAll(out, buf, (size_t)n) != 0)
            return -1;
    }
}

/* Creates a new file of a fresh name that nobody else can have placed. */
static int createTemp(char *name, size_t size)
{
    static unsigned counter;
    struct timespec now;

    for (int tries = 0; tries < INPCOPY_TRIES; tries++) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        snprintf(name, size, "%s%ld.%u.%lx", INPCOPY_TMP_PREFIX, (long)getpid(), counter++,
                 (unsigned long)now.tv_nsec);
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

static void syncDir(const char *dir)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
}

int cfg_newInpFile(char *name, size_t size)
{
    int fd = createTemp(name, size);
    if (fd < 0)
        return -1;
    /* the creation mask must not change the mode of the kept file */
    if (fchmod(fd, 0600) != 0) {
        close(fd);
        unlink(name);
        return -1;
    }
    return fd;
}

int cfg_commitInpFile(int fd, const char *name, int failed)
{
    failed = fsync(fd) != 0 || failed;
    failed = close(fd) != 0 || failed;
    if (failed || rename(name, CFG_INPFILE) != 0) {
        unlink(name);
        return -1;
    }
    syncDir(INPCOPY_DIR);
    return 0;
}

int cfg_copyInpFile(const char *src)
{
    struct stat from, to;
    char tmp[CFG_INPFILE_NEW_SIZE];
    int in, out;

    if (!src)
        return -1;
    if (strcmp(src, CFG_INPFILE) == 0)
        return 0;

    in = open(src, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0)
        return -1;
    /* only a plain file is copied: a pipe or a device has no content to keep */
    if (fstat(in, &from) != 0 || !S_ISREG(from.st_mode)) {
        close(in);
        return -1;
    }
    if (stat(CFG_INPFILE, &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
        close(in);
        return 0;
    }

    out = cfg_newInpFile(tmp, sizeof tmp);
    if (out < 0) {
        close(in);
        return -1;
    }
    int failed = copyBytes(in, out) != 0;
    close(in);
    return cfg_commitInpFile(out, tmp, failed);
}
