/* The two low helpers that the signal handlers, the readers and the file
 * writers share: a write of every byte and the wipe of a secret. They call
 * nothing of the tool, so any file may use them. */
#include <string.h>

#include "atomicfile.h"
#include "fdio.h"

void cfg_wipe(void *buf, size_t size)
{
    if (buf != nullptr && size > 0)
        explicit_bzero(buf, size);
}

/* The one write-all loop of the tree; it makes only write(2) calls, so the
 * signal handlers may use it. */
int cfg_writeAll(int fd, const char *buf, size_t len)
{
    return atomic_writeAll(fd, buf, len);
}
