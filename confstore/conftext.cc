/* The store file as lines: parsing without loss in one pass, finding the
 * effective setting of a key through a hash index, and applying set and
 * remove changes so that every line the change does not concern is written
 * back exactly as it was read. */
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

/* Keys and values stay far below the 4 GiB that a line can hold. */
#define CONF_MAX_PART (1u << 30)

int conf_validKey(const char *key)
{
    if (key == nullptr)
        return 0;
    size_t len = strnlen(key, CONF_MAX_PART);
    return len < CONF_MAX_PART && valid_key_bytes(key, len);
}

int conf_validValue(const char *value)
{
    return value != nullptr && strnlen(value, CONF_MAX_PART) < CONF_MAX_PART &&
           strpbrk(value, "\r\n") == nullptr;
}

/* A line is a setting when the text before its first '=' is a key that
 * SetParam would accept; a NUL anywhere makes it unreadable as one, since
 * its value could not be handed out whole. */
static uint32_t setting_key_len(const char *text, size_t len)
{
    const char *eq = (const char *)memchr(text, '=', len);
    if (eq == nullptr || memchr(text, '\0', len) != nullptr)
        return 0;
    return valid_key_bytes(text, (size_t)(eq - text)) ? (uint32_t)(eq - text) : 0;
}

static const char kEolText[][3] = {"", "\n", "\r\n", "\r"};

static_assert(sizeof(ConfLine) == 24, "a line's record stays small");

std::string_view conf_lineText(const ConfText &text, size_t i)
{
    const ConfLine &line = text.lines[i];
    const std::string &from = line.isAdded ? text.added : text.bytes;
    return std::string_view(from.data() + line.start, line.len);
}

static std::string_view line_key(const ConfText &text, uint32_t i)
{
    return conf_lineText(text, i).substr(0, text.lines[i].keyLen);
}

std::string_view conf_value(const ConfText &text, size_t i)
{
    return conf_lineText(text, i).substr(text.lines[i].keyLen + 1);
}

/* ---- the index: open addressing with linear probing over line numbers ---- */

static uint64_t hash_key(std::string_view key)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}

/* The slot that holds key (*found 1), or where it would go: the first
 * removed slot on its way, else the empty slot that ends it (*found 0). */
static size_t probe(const ConfText &text, std::string_view key, int *found)
{
    size_t mask = text.slots.size() - 1;
    size_t pos = hash_key(key) & mask;
    size_t gone = SIZE_MAX;
    for (;; pos = (pos + 1) & mask) {
        uint32_t slot = text.slots[pos];
        if (slot == CONF_NONE) {
            *found = 0;
            return gone != SIZE_MAX ? gone : pos;
        }
        if (slot == CONF_GONE) {
            if (gone == SIZE_MAX)
                gone = pos;
        } else if (line_key(text, slot) == key) {
            *found = 1;
            return pos;
        }
    }
}

/* At most 7 in 10 slots are taken (removed ones count), so probes stay
 * short and one slot is always empty. */
static size_t slots_for(size_t keys)
{
    size_t size = 16;
    while (size * 7 < keys * 10 + 10)
        size *= 2;
    return size;
}

static void make_slots(ConfText *text, size_t keys)
{
    std::vector<uint32_t>(slots_for(keys), CONF_NONE).swap(text->slots);
    text->slotsUsed = 0;
}

/* Sets the slot at pos to line i, growing the table when it gets full. */
static void take_slot(ConfText *text, size_t pos, uint32_t i)
{
    if (text->slots[pos] == CONF_NONE)
        text->slotsUsed++;
    text->slots[pos] = i;
    if (text->slotsUsed * 10 <= text->slots.size() * 7)
        return;
    std::vector<uint32_t> old;
    old.swap(text->slots);
    size_t live = 0;
    for (uint32_t slot : old)
        live += slot != CONF_NONE && slot != CONF_GONE;
    make_slots(text, live * 2);
    for (uint32_t slot : old) {
        if (slot == CONF_NONE || slot == CONF_GONE)
            continue;
        int found;
        size_t at = probe(*text, line_key(*text, slot), &found);
        text->slots[at] = slot;
        text->slotsUsed++;
    }
}

uint32_t conf_find(const ConfText &text, std::string_view key)
{
    if (text.slots.empty())
        return CONF_NONE;
    int found;
    size_t pos = probe(text, key, &found);
    return found ? text.slots[pos] : CONF_NONE;
}

/* ---- parsing and writing ---- */

static void clear_text(ConfText *text)
{
    std::string().swap(text->bytes);
    std::string().swap(text->added);
    std::vector<ConfLine>().swap(text->lines);
    make_slots(text, 0);
}

int conf_parse(ConfText *text, std::string *bytes)
{
    clear_text(text);
    text->bytes.swap(*bytes);
    const char *b = text->bytes.data();
    size_t size = text->bytes.size();

    /* sized once from the count of line ends, so no table grows while loading */
    size_t count = 1;
    for (const char *p = b; (p = (const char *)memchr(p, '\n', size - (size_t)(p - b))); p++)
        count++;
    if (count >= CONF_GONE) {
        clear_text(text);
        return 0;
    }
    text->lines.reserve(count);
    make_slots(text, count);

    size_t start = 0;
    while (start < size) {
        const char *nl = (const char *)memchr(b + start, '\n', size - start);
        size_t end = nl ? (size_t)(nl - b) : size;
        int cr = end > start && b[end - 1] == '\r';
        size_t len = end - start - (size_t)cr;
        if (len > UINT32_MAX) {
            clear_text(text);
            return 0;
        }
        ConfLine line;
        line.start = start;
        line.len = (uint32_t)len;
        line.keyLen = setting_key_len(b + start, len);
        line.prev = CONF_NONE;
        line.eol = nl ? (cr ? CONF_EOL_CRLF : CONF_EOL_LF) : (cr ? CONF_EOL_CR : CONF_EOL_NONE);
        line.isAdded = 0;
        line.isDropped = 0;
        uint32_t i = (uint32_t)text->lines.size();
        text->lines.push_back(line);
        if (line.keyLen > 0) {
            int found;
            size_t pos = probe(*text, line_key(*text, i), &found);
            if (found)
                text->lines[i].prev = text->slots[pos];
            take_slot(text, pos, i);
        }
        start = nl ? end + 1 : size;
    }
    return 1;
}

/* Whether line i still ends in the file's bytes as it was read, so that it
 * can go out together with its neighbours in one piece. */
static int unchanged_in_place(const ConfText &text, const ConfLine &line)
{
    if (line.isAdded)
        return 0;
    size_t end = line.start + line.len;
    size_t eolLen = strlen(kEolText[line.eol]);
    if (line.eol == CONF_EOL_NONE)
        return end == text.bytes.size();
    return end + eolLen <= text.bytes.size() &&
           text.bytes.compare(end, eolLen, kEolText[line.eol]) == 0 &&
           (line.eol != CONF_EOL_CR || end + eolLen == text.bytes.size());
}

int conf_emit(const ConfText &text, int (*sink)(void *ctx, const char *data, size_t len),
              void *ctx)
{
    /* runs of lines kept as read go out as one piece of the original bytes */
    size_t runStart = 0, runEnd = 0;
    int r;
    for (const ConfLine &line : text.lines) {
        if (line.isDropped)
            continue;
        if (unchanged_in_place(text, line)) {
            size_t end = line.start + line.len + strlen(kEolText[line.eol]);
            if (line.start != runEnd) {
                if (runEnd > runStart && (r = sink(ctx, text.bytes.data() + runStart,
                                                   runEnd - runStart)) != 0)
                    return r;
                runStart = line.start;
            }
            runEnd = end;
            continue;
        }
        if (runEnd > runStart &&
            (r = sink(ctx, text.bytes.data() + runStart, runEnd - runStart)) != 0)
            return r;
        runStart = runEnd = 0;
        const std::string &from = line.isAdded ? text.added : text.bytes;
        if ((r = sink(ctx, from.data() + line.start, line.len)) != 0)
            return r;
        if (line.eol != CONF_EOL_NONE &&
            (r = sink(ctx, kEolText[line.eol], strlen(kEolText[line.eol]))) != 0)
            return r;
    }
    if (runEnd > runStart)
        return sink(ctx, text.bytes.data() + runStart, runEnd - runStart);
    return 0;
}

static int append_to_string(void *ctx, const char *data, size_t len)
{
    ((std::string *)ctx)->append(data, len);
    return 0;
}

std::string conf_join(const ConfText &text)
{
    std::string out;
    out.reserve(text.bytes.size() + text.added.size());
    conf_emit(text, append_to_string, &out);
    return out;
}

/* ---- changes ---- */

/* New lines follow the line end of the last terminated line. */
static uint8_t file_eol(const ConfText &text)
{
    for (size_t i = text.lines.size(); i > 0; i--) {
        const ConfLine &line = text.lines[i - 1];
        if (!line.isDropped && (line.eol == CONF_EOL_LF || line.eol == CONF_EOL_CRLF))
            return line.eol;
    }
    return CONF_EOL_LF;
}

int conf_apply(ConfText *text, const ConfChange &change)
{
    if (text->slots.empty())
        make_slots(text, 0);
    int found;
    size_t pos = probe(*text, change.key, &found);
    if (!change.isSet) {
        if (!found)
            return 0;
        for (uint32_t i = text->slots[pos]; i != CONF_NONE; i = text->lines[i].prev)
            text->lines[i].isDropped = 1;
        text->slots[pos] = CONF_GONE;
        /* the last line kept is the one a new line must follow */
        while (!text->lines.empty() && text->lines.back().isDropped)
            text->lines.pop_back();
        return 1;
    }

    size_t len = change.key.size() + 1 + change.value.size();
    if (found) {
        ConfLine &line = text->lines[text->slots[pos]];
        std::string_view old = conf_lineText(*text, text->slots[pos]);
        if (old.size() == len && old.substr(line.keyLen + 1) == change.value)
            return 0;
        line.start = text->added.size();
        line.len = (uint32_t)len;
        line.isAdded = 1;
        text->added.append(change.key).append(1, '=').append(change.value);
        return 1;
    }

    uint8_t eol = file_eol(*text);
    /* an unterminated last line must end before the new one starts */
    if (!text->lines.empty()) {
        ConfLine &last = text->lines.back();
        if (last.eol == CONF_EOL_NONE)
            last.eol = eol;
        else if (last.eol == CONF_EOL_CR)
            last.eol = CONF_EOL_CRLF;
    }
    ConfLine line;
    line.start = text->added.size();
    line.len = (uint32_t)len;
    line.keyLen = (uint32_t)change.key.size();
    line.prev = CONF_NONE;
    line.eol = eol;
    line.isAdded = 1;
    line.isDropped = 0;
    text->added.append(change.key).append(1, '=').append(change.value);
    uint32_t i = (uint32_t)text->lines.size();
    text->lines.push_back(line);
    take_slot(text, pos, i);
    return 1;
}
