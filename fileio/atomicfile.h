/* Replacing a file atomically: a private temporary file beside the target,
 * written by the caller, flushed and renamed over it, and the temporary files
 * of replaces that died removed. Shared by the tool, the
 * store library and the stand-ins; hidden in each, exported by none. */
#ifndef TARN_ATOMICFILE_H
#define TARN_ATOMICFILE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(hidden)

/* Room for a temporary name: "." NAME "." PID "." COUNTER "." 8 hex digits. */
#define ATOMIC_TEMP_EXTRA 48

/* Creates a new private temporary file (mode 0600 whatever the umask) for
 * the next content of target, a name in the folder dirfd, and keeps it
 * locked while this process lives. Its name in the folder goes into tmp (size
 * bytes, at least strlen(target) + ATOMIC_TEMP_EXTRA). Returns the
 * descriptor, open for writing, or -1. */
int atomic_create(int dirfd, const char *target, char *tmp, size_t size);

/* Flushes and closes fd and renames tmp over target, then flushes the folder,
 * unless failed is set or a step fails: then tmp is removed and target stays
 * as it was. Returns 0 when target was replaced, else -1. The temporary
 * file's lock is kept by a duplicate of fd until its name is gone, so that
 * no other process takes it for the file of a dead one meanwhile. */
int atomic_commit(int dirfd, int fd, const char *tmp, const char *target, int failed);

/* Removes the temporary files of target that atomic_create made for a
 * process that died before its commit; those of live processes and names
 * that only look alike stay. */
void atomic_removeDead(int dirfd, const char *target);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
