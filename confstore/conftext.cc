/* The store file as lines: parsing without loss in one pass, finding the
 * effective setting of a key through the keyed index (confindex.cc), and
 * applying set and remove changes so that every line the change does not
 * concern is written back exactly as it was read. */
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

static_assert(sizeof(ConfLine) == 20, "a line's record stays small");

static uint64_t line_start(const ConfLine &line)
{
    return (uint64_t)line.startHigh << 32 | line.startLow;
}

static void set_line_start(ConfLine *line, uint64_t start)
{
    line->startLow = (uint32_t)start;
    line->startHigh = (uint8_t)(start >> 32);
}

std::string_view conf_lineText(const ConfText &text, size_t i)
{
    const ConfLine &line = text.lines[i];
    const std::string &from = line.isAdded ? text.added : text.bytes;
    return std::string_view(from.data() + line_start(line), line.len);
}

static std::string_view line_key(const ConfText &text, uint32_t i)
{
    return conf_lineText(text, i).substr(0, text.lines[i].keyLen);
}

std::string_view conf_value(const ConfText &text, size_t i)
{
    return conf_lineText(text, i).substr(text.lines[i].keyLen + 1);
}

static std::string_view key_of_line(const void *ctx, uint32_t i)
{
    return line_key(*(const ConfText *)ctx, i);
}

uint32_t conf_find(const ConfText &text, std::string_view key)
{
    return conf_indexFind(text.index, key, key_of_line, &text);
}

/* ---- parsing and writing ---- */

static void clear_text(ConfText *text)
{
    std::string().swap(text->bytes);
    std::string().swap(text->added);
    std::vector<ConfLine>().swap(text->lines);
    conf_indexReset(&text->index, 0);
}

/* How many lines wait for their slot while the next ones are read. */
#define CONF_PREFETCH 16

static void index_line(ConfText *text, uint32_t i, uint32_t tag)
{
    uint32_t prev =
        conf_indexPutTagged(&text->index, line_key(*text, i), tag, i, key_of_line, text);
    if (prev != CONF_NONE) {
        text->lines[i].prev = prev;
        text->lines[prev].isSuperseded = 1;
    }
}

/* The line that starts at start of the size bytes at b, and where the next
 * one starts: 0 when the line is too long for its record. */
static int scan_line(const char *b, size_t size, size_t start, ConfLine *line, size_t *next)
{
    const char *nl = (const char *)memchr(b + start, '\n', size - start);
    size_t end = nl ? (size_t)(nl - b) : size;
    int cr = end > start && b[end - 1] == '\r';
    size_t len = end - start - (size_t)cr;
    if (len > UINT32_MAX)
        return 0;
    set_line_start(line, start);
    line->len = (uint32_t)len;
    line->keyLen = setting_key_len(b + start, len);
    line->prev = CONF_NONE;
    line->eol = nl ? (cr ? CONF_EOL_CRLF : CONF_EOL_LF) : (cr ? CONF_EOL_CR : CONF_EOL_NONE);
    line->isAdded = 0;
    line->isDropped = 0;
    line->isSuperseded = 0;
    *next = nl ? end + 1 : size;
    return 1;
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
    if (count >= CONF_GONE || size >= CONF_MAX_OFFSET) {
        clear_text(text);
        return 0;
    }
    text->lines.reserve(count);
    conf_indexReset(&text->index, count);

    /* A line goes into the index a few lines after it was read, once the
     * slot where its probe starts has been fetched: the index is far larger
     * than the caches, and waiting for each slot in turn would cost more
     * than all the rest of the load. */
    struct Pending {
        uint32_t line, tag;
    } ring[CONF_PREFETCH];
    size_t head = 0, queued = 0;
    size_t start = 0;
    while (start < size) {
        ConfLine line;
        if (!scan_line(b, size, start, &line, &start)) {
            clear_text(text);
            return 0;
        }
        uint32_t i = (uint32_t)text->lines.size();
        text->lines.push_back(line);
        if (line.keyLen == 0)
            continue;
        if (queued == CONF_PREFETCH) {
            index_line(text, ring[head].line, ring[head].tag);
            head = (head + 1) % CONF_PREFETCH;
            queued--;
        }
        uint32_t tag = conf_indexTag(line_key(*text, i));
        conf_indexPrefetch(text->index, tag);
        ring[(head + queued) % CONF_PREFETCH] = Pending{i, tag};
        queued++;
    }
    /* in file order, so the last setting of a key is the one that counts */
    for (; queued > 0; queued--, head = (head + 1) % CONF_PREFETCH)
        index_line(text, ring[head].line, ring[head].tag);
    return 1;
}

/* Whether line i still ends in the file's bytes as it was read, so that it
 * can go out together with its neighbours in one piece. */
static int unchanged_in_place(const ConfText &text, const ConfLine &line)
{
    if (line.isAdded)
        return 0;
    size_t end = line_start(line) + line.len;
    size_t eolLen = strlen(kEolText[line.eol]);
    if (line.eol == CONF_EOL_NONE)
        return end == text.bytes.size();
    return end + eolLen <= text.bytes.size() &&
           text.bytes.compare(end, eolLen, kEolText[line.eol]) == 0 &&
           (line.eol != CONF_EOL_CR || end + eolLen == text.bytes.size());
}

typedef int (*ConfSink)(void *ctx, const char *data, size_t len);

/* A run of lines kept as read: the bytes from start to end of the file as
 * it was read, which go out as one piece. */
struct Run {
    size_t start, end;
};

/* Hands the run to sink, if it holds anything, and empties it. */
static int flush_run(const ConfText &text, Run *run, ConfSink sink, void *ctx)
{
    int r = run->end > run->start ? sink(ctx, text.bytes.data() + run->start, run->end - run->start)
                                  : 0;
    run->start = run->end = 0;
    return r;
}

/* A line that changed or moved: its text, then its line end. */
static int emit_line(const ConfText &text, const ConfLine &line, ConfSink sink, void *ctx)
{
    const std::string &from = line.isAdded ? text.added : text.bytes;
    int r = sink(ctx, from.data() + line_start(line), line.len);
    if (r == 0 && line.eol != CONF_EOL_NONE)
        r = sink(ctx, kEolText[line.eol], strlen(kEolText[line.eol]));
    return r;
}

int conf_emit(const ConfText &text, ConfSink sink, void *ctx)
{
    Run run = {0, 0};
    int r;
    for (const ConfLine &line : text.lines) {
        if (line.isDropped)
            continue;
        if (!unchanged_in_place(text, line)) {
            if ((r = flush_run(text, &run, sink, ctx)) != 0 ||
                (r = emit_line(text, line, sink, ctx)) != 0)
                return r;
            continue;
        }
        /* a line kept as read extends the run it follows, else starts one */
        size_t start = line_start(line);
        if (start != run.end) {
            if ((r = flush_run(text, &run, sink, ctx)) != 0)
                return r;
            run.start = start;
        }
        run.end = start + line.len + strlen(kEolText[line.eol]);
    }
    return flush_run(text, &run, sink, ctx);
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

int conf_list(const ConfText &text, int (*sink)(void *ctx, const char *data, size_t len), void *ctx)
{
    for (size_t i = 0; i < text.lines.size(); i++) {
        const ConfLine &line = text.lines[i];
        if (line.keyLen == 0 || line.isDropped || line.isSuperseded)
            continue;
        std::string_view setting = conf_lineText(text, i);
        int r = sink(ctx, setting.data(), setting.size());
        if (r == 0)
            r = sink(ctx, "\n", 1);
        if (r != 0)
            return r;
    }
    return 0;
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
    if (!change.isSet) {
        uint32_t last = conf_indexRemove(&text->index, change.key, key_of_line, text);
        if (last == CONF_NONE)
            return 0;
        for (uint32_t i = last; i != CONF_NONE; i = text->lines[i].prev)
            text->lines[i].isDropped = 1;
        /* the last line kept is the one a new line must follow */
        while (!text->lines.empty() && text->lines.back().isDropped)
            text->lines.pop_back();
        return 1;
    }

    size_t len = change.key.size() + 1 + change.value.size();
    uint32_t found = conf_find(*text, change.key);
    if (found != CONF_NONE) {
        ConfLine &line = text->lines[found];
        if (line.len == len && conf_value(*text, found) == change.value)
            return 0;
        set_line_start(&line, text->added.size());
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
    set_line_start(&line, text->added.size());
    line.len = (uint32_t)len;
    line.keyLen = (uint32_t)change.key.size();
    line.prev = CONF_NONE;
    line.eol = eol;
    line.isAdded = 1;
    line.isDropped = 0;
    line.isSuperseded = 0;
    text->added.append(change.key).append(1, '=').append(change.value);
    uint32_t i = (uint32_t)text->lines.size();
    text->lines.push_back(line);
    conf_indexPut(&text->index, change.key, i, key_of_line, text);
    return 1;
}
