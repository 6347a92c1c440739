/* Where the parameter file lies: the form written at the start of a
 * collection into /etc/tarncfg.inp, never through a link, or else into the
 * fallback in /tmp, and the file read back after the edit. Only regular
 * files are opened, so a FIFO or a device never blocks the tool. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formcopy.h"
#include "formopen.h"
#include "i18n.h"

/* One read takes at most 6143 characters; a longer line comes in pieces. */
#define FILE_LINE_SIZE 6144

/* The fallback in the shared /tmp: whatever entry holds the name is removed
 * and the file is created afresh, never through a link placed there. */
static FILE *openFallback(void)
{
    if (unlink(CFG_FORM_TMP) != 0 && errno != ENOENT)
        return nullptr;
    int fd = open(CFG_FORM_TMP, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    /* the file names the administrator: root's only, whatever the mask */
    if (fchmod(fd, 0600) != 0) {
        close(fd);
        return nullptr;
    }
    FILE *fp = fdopen(fd, "w");
    if (fp == nullptr)
        close(fd);
    return fp;
}

int cfg_readFormStream(FILE *fp, int mask)
{
    char line[FILE_LINE_SIZE];
    int stored = 0;
    while (fgets(line, sizeof line, fp) != nullptr)
        if (cfg_getParams(line, mask) == 0)
            stored++;
    return stored;
}

/* Opens path for reading (with O_RDWR: and writing) when it is a regular
 * file. The open does not block, so a FIFO or a device is refused at once
 * instead of hanging the tool, and a terminal device opened on the way never
 * becomes the tool's controlling terminal. */
static FILE *openRegularFile(const char *path, int access)
{
    int fd = open(path, access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    FILE *fp = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        fp = fdopen(fd, "r");
    if (fp == nullptr)
        close(fd);
    return fp;
}

/* Writes the form through fp and closes it: 0 when all of it reached the
 * file, -1 after any error of a write, the flush or the close. */
static int writeForm(FILE *fp, int mode, int mask)
{
    cfg_createInpFile(fp, mode, mask);
    int failed = ferror(fp) || fflush(fp) != 0;
    failed = fclose(fp) != 0 || failed;
    return failed ? -1 : 0;
}

/* The form as a new file that is renamed over /etc/tarncfg.inp, so that it
 * never goes through a link: 0 when the new file is in place. */
static int replaceForm(int mode, int mask)
{
    char name[CFG_FORM_NEW_SIZE];
    int fd = cfg_newForm(name, sizeof name);
    if (fd < 0)
        return -1;
    /* the stream gets a descriptor of its own; fd stays for the sync */
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE *fp = copy >= 0 ? fdopen(copy, "w") : nullptr;
    if (fp == nullptr) {
        if (copy >= 0)
            close(copy);
        cfg_commitForm(fd, name, 1);
        return -1;
    }
    int failed = writeForm(fp, mode, mask) != 0;
    return cfg_commitForm(fd, name, failed);
}

/* The form in the fallback file: 0 when written whole. A file that could
 * not be written whole is removed. */
static int writeFallback(int mode, int mask)
{
    FILE *fp = openFallback();
    if (fp == nullptr)
        return -1;
    if (writeForm(fp, mode, mask) != 0) {
        unlink(CFG_FORM_TMP);
        return -1;
    }
    return 0;
}

/* The file is opened for writing as well, though nothing is written through
 * it: only a file that could be rewritten is taken up. */
int cfg_takeUpEarlierForm(int mask)
{
    FILE *old = openRegularFile(CFG_FORM_PATH, O_RDWR);
    if (old == nullptr)
        return 0;
    cfg_readFormStream(old, mask);
    fclose(old);
    return 1;
}

int cfg_writeForm(int retry, int mode, int mask, const char **path)
{
    *path = CFG_FORM_PATH;
    /* A first collection takes up the values of the last file over those
     * of the store, when it can be read and rewritten. */
    if (!retry) {
        if (cfg_takeUpEarlierForm(mask)) {
            if (replaceForm(mode, mask) == 0)
                return 0;
            fputs(_("Error opening input file.\n"), stderr);
            return -1;
        }
    }

    if (replaceForm(mode, mask) == 0)
        return 0;
    *path = CFG_FORM_TMP;
    if (writeFallback(mode, mask) == 0)
        return 0;
    fputs(_("Unable to open tarncfg.inp file to enter parameters.\n"), stderr);
    return -1;
}

int cfg_readFormFile(const char *path, int mask)
{
    FILE *fp = openRegularFile(path, O_RDONLY);
    if (fp == nullptr)
        return -1;
    cfg_readFormStream(fp, mask);
    fclose(fp);
    return 0;
}
