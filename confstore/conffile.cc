/* The store file on disk: loads take a shared flock on the folder, saves an
 * exclusive one, so a save's read-modify-write never interleaves with
 * another process's. A save writes a new file beside the old and renames it
 * over, so a reader sees either the old or the new content, never a part. */
#include "conffile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "confstore.h"

/* The folder and file name parts of CONFSTORE_PATH. */
static std::string store_dir(void)
{
    std::string path = CONFSTORE_PATH;
    return path.substr(0, path.rfind('/'));
}

static const char *store_name(void)
{
    return strrchr(CONFSTORE_PATH, '/') + 1;
}

/* Opens the folder and locks it; -1 with errno set on failure. */
static int lock_dir(const std::string &dir, int how)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    while (flock(fd, how) != 0) {
        if (errno != EINTR) {
            int saved = errno;
            close(fd);
            errno = saved;
            return -1;
        }
    }
    return fd;
}

/* Creates the folder and any missing parent, each 0755. */
static int make_dirs(const std::string &dir)
{
    struct stat st;
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : -1;
    size_t slash = dir.rfind('/');
    std::string parent = slash == 0 ? "/" : dir.substr(0, slash);
    if (slash != std::string::npos && slash > 0 && make_dirs(parent) != 0)
        return -1;
    if (mkdir(dir.c_str(), 0755) != 0)
        return errno == EEXIST ? 0 : -1;
    /* the umask must not narrow it */
    if (chmod(dir.c_str(), 0755) != 0)
        return -1;
    int pfd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pfd >= 0) {
        fsync(pfd);
        close(pfd);
    }
    return 0;
}

/* Reads the whole file. Returns 1 with *exists 1 and *st filled, 1 with
 * *exists 0 when there is none, 0 when it cannot be read. */
static int read_store(int dirfd, std::string *bytes, struct stat *st, int *exists)
{
    bytes->clear();
    *exists = 0;
    int fd = openat(dirfd, store_name(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? 1 : 0;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(fd);
        return 0;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            bytes->clear();
            return 0;
        }
        if (n == 0)
            break;
        bytes->append(buf, (size_t)n);
    }
    close(fd);
    *exists = 1;
    return 1;
}

int conf_load(std::string *bytes)
{
    int dirfd = lock_dir(store_dir(), LOCK_SH);
    if (dirfd < 0) {
        bytes->clear();
        return errno == ENOENT ? 1 : 0;
    }
    struct stat st;
    int exists;
    int ok = read_store(dirfd, bytes, &st, &exists);
    close(dirfd);
    return ok;
}

static int write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        done += (size_t)n;
    }
    return 0;
}

/* Creates a temporary file with a fresh name in the folder; -1 on failure. */
static int create_temp(int dirfd, std::string *name)
{
    static unsigned counter;
    for (int attempt = 0; attempt < 100; attempt++) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        char buf[96];
        snprintf(buf, sizeof buf, ".%s.%ld.%u.%08lx", store_name(), (long)getpid(), counter++,
                 (unsigned long)now.tv_nsec);
        int fd = openat(dirfd, buf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *name = buf;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

/* Writes bytes to a new file in the folder with the old file's mode and
 * owner (0644 and ours when there was none), flushes it, renames it over
 * the store and flushes the folder. */
static int replace_store(int dirfd, const std::string &bytes, const struct stat *old)
{
    std::string tmp;
    int fd = create_temp(dirfd, &tmp);
    if (fd < 0)
        return 0;
    mode_t mode = old ? (old->st_mode & 07777) : 0644;
    int ok = write_all(fd, bytes) == 0 && fchmod(fd, mode) == 0;
    if (ok && old && (old->st_uid != geteuid() || old->st_gid != getegid()))
        ok = fchown(fd, old->st_uid, old->st_gid) == 0;
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && renameat(dirfd, tmp.c_str(), dirfd, store_name()) == 0;
    if (!ok) {
        unlinkat(dirfd, tmp.c_str(), 0);
        return 0;
    }
    /* the rename is done; a folder that cannot be flushed still holds it */
    fsync(dirfd);
    return 1;
}

int conf_save(const std::vector<ConfChange> &changes, std::vector<ConfLine> *lines)
{
    std::string dir = store_dir();
    int dirfd = lock_dir(dir, LOCK_EX);
    if (dirfd < 0 && errno == ENOENT) {
        /* no folder is an empty store: create it only when there is
         * something to write */
        std::vector<ConfLine> empty;
        for (const ConfChange &change : changes)
            conf_apply(&empty, change);
        if (empty.empty()) {
            lines->clear();
            return 1;
        }
        if (make_dirs(dir) != 0)
            return 0;
        dirfd = lock_dir(dir, LOCK_EX);
    }
    if (dirfd < 0)
        return 0;
    std::string before;
    struct stat st;
    int exists;
    if (!read_store(dirfd, &before, &st, &exists)) {
        close(dirfd);
        return 0;
    }
    std::vector<ConfLine> result;
    conf_parse(before, &result);
    for (const ConfChange &change : changes)
        conf_apply(&result, change);
    std::string after = conf_join(result);
    int ok = after == before || replace_store(dirfd, after, exists ? &st : nullptr);
    close(dirfd);
    if (ok)
        lines->swap(result);
    return ok;
}
