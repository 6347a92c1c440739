/* Reading and replacing the store file on disk under an advisory lock on its
 * folder. Shared by the store library and the tarnconf command; not exported
 * by the library. */
#ifndef TARN_CONFFILE_H
#define TARN_CONFFILE_H

#include <vector>

#include "conftext.h"

/* Results of conf_save. */
#define CONF_SAVE_DONE 1
#define CONF_SAVE_FAILED 0      /* the file could not be replaced */
#define CONF_SAVE_UNREADABLE -1 /* the file could not be read */

/* Reads the store under a shared lock into *text. A missing folder or file
 * is an empty store. Anything but a regular file is refused at once, never
 * waited on. Returns 1 on success, 0 when the file cannot be read. */
int conf_load(ConfText *text);

/* Under an exclusive lock: removes what earlier, dead saves left behind,
 * reads the file's current content, applies the changes in order and, when
 * that changes anything, replaces the file with a fully written and flushed
 * copy. *text receives the new content. Returns CONF_SAVE_DONE; otherwise
 * the old file stays as it was. */
int conf_save(const std::vector<ConfChange> &changes, ConfText *text);

#endif
