/* Reading and replacing the store file on disk under an advisory lock on its
 * folder. Shared by the store library and the tarnconf command; not exported
 * by the library. */
#ifndef TARN_CONFFILE_H
#define TARN_CONFFILE_H

#include <string>
#include <string_view>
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

/* Results of conf_getOne. */
#define CONF_GET_SET 1
#define CONF_GET_UNSET 0
#define CONF_GET_UNREADABLE -1 /* the file could not be read */
#define CONF_GET_TOO_LARGE -2  /* a file that a load may refuse: load it */

/* The value of one key as a load of the store would give it, from one pass
 * over the file under a shared lock, holding no more than a piece of it
 * and the key's setting lines: CONF_GET_SET with *value, or one of the
 * other results. */
int conf_getOne(std::string_view key, std::string *value);

/* Under an exclusive lock: removes what earlier, dead saves left behind,
 * reads the file's current content, applies the changes in order and, when
 * that changes anything, replaces the file with a fully written and flushed
 * copy. *text receives the new content. Returns CONF_SAVE_DONE; otherwise
 * the old file stays as it was. */
int conf_save(const std::vector<ConfChange> &changes, ConfText *text);

#endif
