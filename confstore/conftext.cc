/* The store file as lines: parsing without loss, finding the effective
 * setting of a key, and applying set and remove changes so that every line
 * the change does not concern is written back exactly as it was read. */
#include "conftext.h"

#include <string.h>

static int is_blank_char(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

static int valid_key_bytes(const char *key, size_t len)
{
    if (len == 0 || key[0] == '#' || is_blank_char(key[0]))
        return 0;
    for (size_t i = 0; i < len; i++)
        if (key[i] == '=' || key[i] == '\n' || key[i] == '\r' || key[i] == '\0')
            return 0;
    return 1;
}

int conf_validKey(const char *key)
{
    return key != nullptr && valid_key_bytes(key, strlen(key));
}

int conf_validValue(const char *value)
{
    return value != nullptr && strpbrk(value, "\r\n") == nullptr;
}

/* A line is a setting when the text before its first '=' is a key that
 * SetParam would accept; a NUL anywhere makes it unreadable as one, since
 * its value could not be handed out whole. */
static size_t setting_key_len(const std::string &text)
{
    size_t eq = text.find('=');
    if (eq == std::string::npos || text.find('\0') != std::string::npos)
        return 0;
    return valid_key_bytes(text.data(), eq) ? eq : 0;
}

static ConfLine make_line(const std::string &text, const std::string &eol)
{
    ConfLine line;
    line.text = text;
    line.eol = eol;
    line.keyLen = setting_key_len(text);
    return line;
}

void conf_parse(const std::string &bytes, std::vector<ConfLine> *lines)
{
    lines->clear();
    size_t start = 0;
    while (start < bytes.size()) {
        size_t nl = bytes.find('\n', start);
        size_t end = nl == std::string::npos ? bytes.size() : nl;
        size_t textEnd = end;
        if (textEnd > start && bytes[textEnd - 1] == '\r')
            textEnd--;
        size_t next = nl == std::string::npos ? bytes.size() : nl + 1;
        lines->push_back(
            make_line(bytes.substr(start, textEnd - start), bytes.substr(textEnd, next - textEnd)));
        start = next;
    }
}

std::string conf_join(const std::vector<ConfLine> &lines)
{
    std::string out;
    for (const ConfLine &line : lines) {
        out += line.text;
        out += line.eol;
    }
    return out;
}

static int is_setting_of(const ConfLine &line, const std::string &key)
{
    return line.keyLen > 0 && line.keyLen == key.size() &&
           line.text.compare(0, key.size(), key) == 0;
}

const ConfLine *conf_find(const std::vector<ConfLine> &lines, const std::string &key)
{
    for (size_t i = lines.size(); i > 0; i--)
        if (is_setting_of(lines[i - 1], key))
            return &lines[i - 1];
    return nullptr;
}

std::string conf_value(const ConfLine &line)
{
    return line.text.substr(line.keyLen + 1);
}

/* New lines follow the line end of the last terminated line. */
static std::string file_eol(const std::vector<ConfLine> &lines)
{
    for (size_t i = lines.size(); i > 0; i--)
        if (!lines[i - 1].eol.empty() && lines[i - 1].eol.back() == '\n')
            return lines[i - 1].eol;
    return "\n";
}

void conf_apply(std::vector<ConfLine> *lines, const ConfChange &change)
{
    if (!change.isSet) {
        size_t kept = 0;
        for (size_t i = 0; i < lines->size(); i++)
            if (!is_setting_of((*lines)[i], change.key))
                (*lines)[kept++] = (*lines)[i];
        lines->resize(kept);
        return;
    }
    std::string text = change.key + "=" + change.value;
    for (size_t i = lines->size(); i > 0; i--) {
        ConfLine &line = (*lines)[i - 1];
        if (is_setting_of(line, change.key)) {
            line.text = text;
            return;
        }
    }
    std::string eol = file_eol(*lines);
    /* an unterminated last line must end before the new one starts */
    if (!lines->empty() && (lines->back().eol.empty() || lines->back().eol.back() != '\n'))
        lines->back().eol = lines->back().eol.empty() ? eol : lines->back().eol + "\n";
    lines->push_back(make_line(text, eol));
}
