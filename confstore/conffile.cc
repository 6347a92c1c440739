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
#include <unistd.h>

#include <algorithm>

#include "atomicfile.h"
#include "confscan.h"
#include "confstore.h"
#include "fdio.h"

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

/* Opens the file for reading: 1 with *fd open and *st filled, 1 with *fd
 * -1 when there is none, 0 when it cannot be read. Anything but a regular
 * file is refused before it is opened, and opened without blocking in case
 * it was swapped meanwhile: a FIFO must never hold the caller, who holds
 * the folder's lock. */
static int open_store(int dirfd, struct stat *st, int *fd)
{
    *fd = -1;
    if (fstatat(dirfd, store_name(), st, 0) != 0)
        return errno == ENOENT ? 1 : 0;
    if (!S_ISREG(st->st_mode))
        return 0;
    *fd = openat(dirfd, store_name(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (*fd < 0)
        return errno == ENOENT ? 1 : 0;
    if (fstat(*fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(*fd);
        *fd = -1;
        return 0;
    }
    return 1;
}

/* Reads the whole file. Returns 1 with *exists 1 and *st filled, 1 with
 * *exists 0 when there is none, 0 when it cannot be read. */
static int read_store(int dirfd, std::string *bytes, struct stat *st, int *exists)
{
    bytes->clear();
    *exists = 0;
    int fd;
    if (!open_store(dirfd, st, &fd))
        return 0;
    if (fd < 0)
        return 1;
    /* one byte more than the file holds, so the read that meets its end
     * needs no room of its own */
    bytes->resize((size_t)st->st_size + 1);
    size_t have = 0;
    for (;;) {
        if (have == bytes->size())
            bytes->resize(bytes->size() * 2);
        ssize_t n = read(fd, &(*bytes)[have], bytes->size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            std::string().swap(*bytes);
            return 0;
        }
        if (n == 0)
            break;
        have += (size_t)n;
    }
    close(fd);
    bytes->resize(have);
    *exists = 1;
    return 1;
}

int conf_load(ConfText *text)
{
    std::string bytes;
    int dirfd = lock_dir(store_dir(), LOCK_SH);
    if (dirfd < 0) {
        int missing = errno == ENOENT;
        conf_parse(text, &bytes);
        return missing;
    }
    struct stat st;
    int exists;
    int ok = read_store(dirfd, &bytes, &st, &exists);
    close(dirfd);
    return conf_parse(text, &bytes) && ok;
}

/* A load refuses a file of 2^32 - 2 lines or more, or a line of 4 GiB or
 * more, and neither fits in less than this: below it, the scan and the
 * load agree on every file. */
#define CONF_SCAN_LIMIT (((uint64_t)1 << 32) - 16)

int conf_getOne(std::string_view key, std::string *value)
{
    value->clear();
    int dirfd = lock_dir(store_dir(), LOCK_SH);
    if (dirfd < 0)
        return errno == ENOENT ? CONF_GET_UNSET : CONF_GET_UNREADABLE;
    struct stat st;
    int fd;
    int ok = open_store(dirfd, &st, &fd);
    if (!ok || fd < 0) {
        close(dirfd);
        return ok ? CONF_GET_UNSET : CONF_GET_UNREADABLE;
    }
    ConfScan scan;
    conf_scanStart(&scan, key);
    uint64_t total = 0;
    int result = CONF_GET_UNREADABLE;
    for (;;) {
        size_t room;
        char *to = conf_scanRoom(&scan, &room);
        ssize_t n = read(fd, to, std::min(room, CONF_SCAN_PIECE));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        total += (uint64_t)n;
        if (total >= CONF_SCAN_LIMIT) {
            result = CONF_GET_TOO_LARGE;
            break;
        }
        conf_scanTake(&scan, (size_t)n, n == 0);
        if (n == 0) {
            result = scan.found ? CONF_GET_SET : CONF_GET_UNSET;
            break;
        }
    }
    close(fd);
    close(dirfd);
    if (result == CONF_GET_SET)
        value->swap(scan.value);
    return result;
}

/* Writes the pieces of the file to fd through a buffer of its own, so that
 * a save issues few large writes whatever the number of lines. */
struct FdSink {
    int fd;
    size_t used;
    char buf[65536];
};

static int flush_sink(FdSink *sink)
{
    int r = fd_writeAll(sink->fd, sink->buf, sink->used);
    sink->used = 0;
    return r;
}

static int sink_to_fd(void *ctx, const char *data, size_t len)
{
    FdSink *sink = (FdSink *)ctx;
    if (sink->used + len > sizeof sink->buf && flush_sink(sink) != 0)
        return -1;
    if (len >= sizeof sink->buf)
        return fd_writeAll(sink->fd, data, len);
    memcpy(sink->buf + sink->used, data, len);
    sink->used += len;
    return 0;
}

/* Writes the text to a new file in the folder with the old file's mode and
 * owner (0644 and ours when there was none), flushes it, renames it over
 * the store and flushes the folder. */
static int replace_store(int dirfd, const ConfText &text, const struct stat *old)
{
    char tmp[sizeof CONFSTORE_PATH + ATOMIC_TEMP_EXTRA];
    int fd = atomic_create(dirfd, store_name(), tmp, sizeof tmp);
    if (fd < 0)
        return 0;
    mode_t mode = old ? (old->st_mode & 07777) : 0644;
    FdSink *sink = new FdSink;
    sink->fd = fd;
    sink->used = 0;
    int ok = conf_emit(text, sink_to_fd, sink) == 0 && flush_sink(sink) == 0;
    delete sink;
    ok = ok && fchmod(fd, mode) == 0;
    if (ok && old && (old->st_uid != geteuid() || old->st_gid != getegid()))
        ok = fchown(fd, old->st_uid, old->st_gid) == 0;
    return atomic_commit(dirfd, fd, tmp, store_name(), !ok) == 0;
}

int conf_save(const std::vector<ConfChange> &changes, ConfText *text)
{
    std::string dir = store_dir();
    int dirfd = lock_dir(dir, LOCK_EX);
    if (dirfd < 0 && errno == ENOENT) {
        /* no folder is an empty store: create it only when there is
         * something to write */
        ConfText empty;
        std::string none;
        conf_parse(&empty, &none);
        int changed = 0;
        for (const ConfChange &change : changes)
            changed |= conf_apply(&empty, change);
        if (!changed) {
            conf_parse(text, &none);
            return CONF_SAVE_DONE;
        }
        if (make_dirs(dir) != 0)
            return CONF_SAVE_FAILED;
        dirfd = lock_dir(dir, LOCK_EX);
    }
    if (dirfd < 0)
        return errno == EACCES ? CONF_SAVE_UNREADABLE : CONF_SAVE_FAILED;
    /* a temporary file lives only while its save holds the exclusive lock,
     * so the holder of that lock finds only those of saves that died */
    atomic_removeDead(dirfd, store_name());
    std::string before;
    struct stat st;
    int exists;
    ConfText result;
    if (!read_store(dirfd, &before, &st, &exists) || !conf_parse(&result, &before)) {
        close(dirfd);
        return CONF_SAVE_UNREADABLE;
    }
    int changed = 0;
    for (const ConfChange &change : changes)
        changed |= conf_apply(&result, change);
    int ok = !changed || replace_store(dirfd, result, exists ? &st : nullptr);
    close(dirfd);
    if (!ok)
        return CONF_SAVE_FAILED;
    std::swap(*text, result);
    return CONF_SAVE_DONE;
}
