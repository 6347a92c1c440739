/* One key's value from one pass over the store file, without the line
 * table and the index of a load: the bytes go through in pieces, and only
 * the lines that start with the key and the few bytes that may begin such a
 * line are kept. The answer is the load's in every case: the last setting
 * line of the key counts, a line holding a NUL is no setting, a CR before
 * the line end (or at the file's end) is not part of the value. Shared by
 * the tarnconf command and the tests; not exported by the library. */
#ifndef TARN_CONFSCAN_H
#define TARN_CONFSCAN_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

/* A scan under way. pending holds the bytes not yet decided, the first of
 * them standing for a line end before them (the file's start counts as
 * one); value is the last setting seen, found whether there was one. */
struct ConfScan {
    std::string needle; /* "\n" KEY "=" */
    std::vector<char> pending;
    size_t used;
    size_t searched; /* pending starts with an unfinished setting line: no line end before here */
    std::string value;
    int found;
};

/* The size of the pieces a scan asks for. */
#define CONF_SCAN_PIECE ((size_t)128 * 1024)

/* Starts a scan for key, which must be a valid key (conf_validKey). */
void conf_scanStart(ConfScan *scan, std::string_view key);
/* Where the next piece of the file goes: room for at least CONF_SCAN_PIECE
 * bytes, *room the bytes free. */
char *conf_scanRoom(ConfScan *scan, size_t *room);
/* Takes the len bytes just written to the room; atEnd when the file ends
 * there (len may be 0), after which scan->value and scan->found hold the
 * answer. */
void conf_scanTake(ConfScan *scan, size_t len, int atEnd);

#endif
