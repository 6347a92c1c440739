/* The modules' records on this host: key=value lines under a comment,
 * replaced whole so that a reader sees the old record or the new one. */
#ifndef REF_RECORD_H
#define REF_RECORD_H

#include <string>

/* The value of the first "key=" line in text, empty when there is none. */
std::string ref_recordValue(const std::string &text, const std::string &key);
/* Writes text to path through path.new (mode 0644, synced), renamed over
 * path. 0 when the record was replaced; path is untouched otherwise. */
int ref_writeRecord(const char *path, const std::string &text);

#endif
