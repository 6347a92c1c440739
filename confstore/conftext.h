/* The text model of the store file: its lines kept byte for byte, which of
 * them are settings, and the changes that a save applies to them. Shared by
 * the store library and the tarnconf command; not exported by the library. */
#ifndef TARN_CONFTEXT_H
#define TARN_CONFTEXT_H

#include <stddef.h>

#include <string>
#include <vector>

/* One line: its text without the line end, the line end as found ("\n",
 * "\r\n", or "" / "\r" at the end of the file), and the length of its key
 * when the line is a setting (0 when it is anything else). */
struct ConfLine {
    std::string text;
    std::string eol;
    size_t keyLen;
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

/* Splits the file's bytes into lines; joining them gives the bytes back. */
void conf_parse(const std::string &bytes, std::vector<ConfLine> *lines);
std::string conf_join(const std::vector<ConfLine> &lines);

/* The line that gives key its value (the last setting of that key), or null. */
const ConfLine *conf_find(const std::vector<ConfLine> &lines, const std::string &key);
/* The value part of a setting line. */
std::string conf_value(const ConfLine &line);

/* Applies one change: a set rewrites the effective line or appends a line in
 * the file's own line-end style; a removal drops every line of the key. */
void conf_apply(std::vector<ConfLine> *lines, const ConfChange &change);

#endif
