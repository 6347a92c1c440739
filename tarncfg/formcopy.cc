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
#include <unistd.h>

#include "atomicfile.h"
#include "fdio.h"
#include "formcopy.h"

/* The temporary file sits beside the target so that the rename is atomic. */
#define FORM_DIR "/etc"
#define FORM_NAME "tarncfg.inp"
static_assert(sizeof FORM_DIR "/" FORM_NAME + ATOMIC_TEMP_EXTRA <= CFG_FORM_NEW_SIZE,
              "room for the temporary name");

static int copyBytes(int in, int out)
{
    char buf[8192];
    long copied = 0;

    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            return 0;
        /* a file that grew past the bound since the start is not kept */
        copied += n;
        if (copied > CFG_FORM_MAX_SIZE)
            return -1;
        if (fd_writeAll(out, buf, (size_t)n) != 0)
            return -1;
    }
}

int cfg_formTooLarge(const char *path)
{
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 && st.st_size > CFG_FORM_MAX_SIZE;
}

int cfg_newForm(char *name, size_t size)
{
    char tmp[CFG_FORM_NEW_SIZE];

    int dirfd = open(FORM_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0)
        return -1;
    /* what a tool killed during its replace left behind goes first */
    atomic_removeDead(dirfd, FORM_NAME);
    int fd = atomic_create(dirfd, FORM_NAME, tmp, sizeof tmp);
    if (fd >= 0) {
        int len = snprintf(name, size, "%s/%s", FORM_DIR, tmp);
        if (len < 0 || (size_t)len >= size) {
            close(fd);
            unlinkat(dirfd, tmp, 0);
            fd = -1;
        }
    }
    close(dirfd);
    return fd;
}

int cfg_commitForm(int fd, const char *name, int failed)
{
    int dirfd = open(FORM_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int result;
    if (dirfd < 0) {
        close(fd);
        unlink(name);
        result = -1;
    } else {
        result = atomic_commit(dirfd, fd, strrchr(name, '/') + 1, FORM_NAME, failed);
        close(dirfd);
    }
    return result;
}

int cfg_copyForm(const char *src)
{
    struct stat from, to;
    char tmp[CFG_FORM_NEW_SIZE];
    int in, out;

    if (!src)
        return -1;
    if (strcmp(src, CFG_FORM_PATH) == 0)
        return 0;

    in = open(src, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0)
        return -1;
    /* only a plain file is copied: a pipe or a device has no content to keep */
    if (fstat(in, &from) != 0 || !S_ISREG(from.st_mode)) {
        close(in);
        return -1;
    }
    if (stat(CFG_FORM_PATH, &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
        close(in);
        return 0;
    }

    out = cfg_newForm(tmp, sizeof tmp);
    if (out < 0) {
        close(in);
        return -1;
    }
    int failed = copyBytes(in, out) != 0;
    close(in);
    return cfg_commitForm(out, tmp, failed);
}
