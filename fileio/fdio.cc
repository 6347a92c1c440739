/* The write loop, kept apart from the atomic replace: a write of every byte
 * is not atomic, and the signal handlers use it too. */
#include "fdio.h"

#include <errno.h>
#include <unistd.h>

int fd_writeAll(int fd, const void *buf, size_t len)
{
    const char *p = (const char *)buf;
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        p += n;
        len -= (size_t)n;
    }
    return 0;
}
