/* The text model of the store file: its lines kept byte for byte, which of
 * them are settings, an index (confindex.h) from each key to its effective
 * line, and the changes that a save applies to them. Shared by the store library and the
 * tarnconf command; not exported by the library. */
#ifndef TARN_CONFTEXT_H
#define TARN_CONFTEXT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "confindex.h"

/* Line ends as found: none (the file's last line), "\n", "\r\n", or a bare
 * "\r" ending the file. */
enum ConfEol : uint8_t { CONF_EOL_NONE, CONF_EOL_LF, CONF_EOL_CRLF, CONF_EOL_CR };

/* One line: where its text lies (startLow and startHigh, the low 32 and
 * next 8 bits of its offset in the file's bytes, or in the texts written
 * since when isAdded), its line end, the length of its key when the line
 * is a setting (0 otherwise), and the line before it that set the same key
 * (CONF_NONE when none). A later setting of the same key marks it
 * isSuperseded. A removed line stays in place until it can be dropped from
 * the end, marked isDropped. 20 bytes, so that a loaded store stays within
 * three times the size of its file. */
struct ConfLine {
    uint32_t startLow;
    uint32_t len;
    uint32_t keyLen;
    uint32_t prev;
    uint8_t startHigh;
    uint8_t eol : 2;
    uint8_t isAdded : 1;
    uint8_t isDropped : 1;
    uint8_t isSuperseded : 1;
};

/* Offsets of 40 bits: files of up to 1 TiB. */
#define CONF_MAX_OFFSET ((uint64_t)1 << 40)

/* The whole file: the bytes as read, the texts of lines set since, the
 * lines, and the index from each key to its last setting line. */
struct ConfText {
    std::string bytes;
    std::string added;
    std::vector<ConfLine> lines;
    ConfIndex index;
};

/* A change waiting for the next save: a new value, or removal of every line
 * of the key when isSet is 0. */
struct ConfChange {
    std::string key;
    std::string value;
    int isSet;
};

/* Whether key can be written as a line that reads back as a setting of that
 * key: not empty, no '=', CR or LF, and not starting like a comment or a
 * blank line. */
int conf_validKey(const char *key);
/* Whether value fits on one line: no CR or LF. */
int conf_validValue(const char *value);

/* Makes *text the model of bytes, which it takes over. One pass over the
 * bytes; 0 when the file is too large for the model (1 TiB or more, a line
 * of 4 GiB or more, or 2^32 - 2 lines or more), *text then empty. */
int conf_parse(ConfText *text, std::string *bytes);
/* The file's bytes as the model now stands. */
std::string conf_join(const ConfText &text);
/* Hands the file's bytes to sink in order, in pieces; stops at the first
 * piece that sink refuses (a result other than 0) and returns that result. */
int conf_emit(const ConfText &text, int (*sink)(void *ctx, const char *data, size_t len),
              void *ctx);

/* The text of line i without its line end. */
std::string_view conf_lineText(const ConfText &text, size_t i);
/* The line that gives key its value (the last setting of that key), or
 * CONF_NONE. */
uint32_t conf_find(const ConfText &text, std::string_view key);
/* The value part of setting line i. */
std::string_view conf_value(const ConfText &text, size_t i);

/* Hands each setting that gives its key its value, "KEY=VALUE\n", to sink
 * in file order: a key set more than once goes out once, at its last line.
 * Stops at the first piece that sink refuses and returns that result. */
int conf_list(const ConfText &text, int (*sink)(void *ctx, const char *data, size_t len),
              void *ctx);

/* Applies one change: a set rewrites the effective line or appends a line
 * in the file's own line-end style; a removal drops every line of the key.
 * Returns 1 when the file's bytes change, else 0. */
int conf_apply(ConfText *text, const ConfChange &change);

#endif
