/* The two low helpers that the signal handlers, the readers and the file
 * writers share: a write of every byte and the wipe of a secret. They call
 * nothing of the tool, so any file may use them. */
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "internal.h"

void cfg_wipe(void *buf, size_t size)
{
    if (buf != nullptr && size > 0)
        explicit_bzero(buf, size);
}

int cfg_writeAll(int fd, const char *buf, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, buf, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        buf += n;
        len -= (size_t)n;
    }
    return 0;
}
