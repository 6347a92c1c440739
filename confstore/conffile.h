/* Reading and replacing the store file on disk under an advisory lock on its
 * folder. Shared by the store library and the tarnconf command; not exported
 * by the library. */
#ifndef TARN_CONFFILE_H
#define TARN_CONFFILE_H

#include <string>
#include <vector>

#include "conftext.h"

/* Reads the store's bytes under a shared lock. A missing folder or file is
 * an empty store. Returns 1 on success, 0 when the file cannot be read. */
int conf_load(std::string *bytes);

/* Under an exclusive lock: reads the file's current content, applies the
 * changes in order and, when that changes anything, replaces the file with
 * a fully written and flushed copy. *lines receives the new content.
 * Returns 1 on success; 0 leaves the old file as it was. */
int conf_save(const std::vector<ConfChange> &changes, std::vector<ConfLine> *lines);

#endif
