/* The wipe of a secret, below everything else: it calls nothing of the tool,
 * so any file may use it. */
#include <string.h>

#include "wipe.h"

void cfg_wipe(void *buf, size_t size)
{
    if (buf != nullptr && size > 0)
        explicit_bzero(buf, size);
}
