/* The single get's scan: the file searched for the key at a line start
 * followed by '=', piece by piece, keeping the last setting found. */
#include "confscan.h"

#include <string.h>

#include <algorithm>

void conf_scanStart(ConfScan *scan, std::string_view key)
{
    scan->needle.assign(1, '\n').append(key).append(1, '=');
    scan->pending.assign(CONF_SCAN_PIECE + scan->needle.size(), '\0');
    /* the file's start is a line start */
    scan->pending[0] = '\n';
    scan->used = 1;
    scan->searched = 0;
    scan->value.clear();
    scan->found = 0;
}

char *conf_scanRoom(ConfScan *scan, size_t *room)
{
    /* a setting line longer than a piece grows it, by doubling */
    if (scan->pending.size() - scan->used < CONF_SCAN_PIECE)
        scan->pending.resize(std::max(scan->used + CONF_SCAN_PIECE, 2 * scan->pending.size()));
    *room = scan->pending.size() - scan->used;
    return scan->pending.data() + scan->used;
}

/* The line of text [start, end) is a setting of the key, as a load reads
 * it, unless it holds a NUL. */
static void take_line(ConfScan *scan, const char *start, const char *end)
{
    if (end > start && end[-1] == '\r')
        end--;
    if (memchr(start, '\0', (size_t)(end - start)) != nullptr)
        return;
    size_t skip = scan->needle.size() - 1;
    scan->value.assign(start + skip, (size_t)(end - start) - skip);
    scan->found = 1;
}

/* Keeps the bytes from from on, moved to the front. */
static void keep_from(ConfScan *scan, size_t from)
{
    memmove(scan->pending.data(), scan->pending.data() + from, scan->used - from);
    scan->used -= from;
}

void conf_scanTake(ConfScan *scan, size_t len, int atEnd)
{
    scan->used += len;
    const char *b = scan->pending.data();
    const char *end = b + scan->used;
    const char *needle = scan->needle.data();
    size_t needleLen = scan->needle.size();
    /* where the search goes on: a line end, or the first byte not yet
     * searched that may begin one */
    const char *pos = b;
    for (;;) {
        const char *hit, *from;
        if (scan->searched != 0) {
            /* the unfinished line kept from the last piece */
            hit = b;
            from = b + scan->searched;
            scan->searched = 0;
        } else {
            hit = (const char *)memmem(pos, (size_t)(end - pos), needle, needleLen);
            if (hit == nullptr)
                break;
            from = hit + needleLen;
        }
        const char *line = hit + 1;
        const char *nl = (const char *)memchr(from, '\n', (size_t)(end - from));
        if (nl == nullptr && !atEnd) {
            /* the line goes on in the next piece: kept whole from its line end */
            keep_from(scan, (size_t)(hit - b));
            scan->searched = scan->used;
            return;
        }
        take_line(scan, line, nl != nullptr ? nl : end);
        if (nl == nullptr)
            return;
        pos = nl;
    }
    if (atEnd) {
        scan->used = 0;
        return;
    }
    /* a needle that the next piece completes starts in the last
     * needleLen - 1 bytes, and not before pos */
    size_t from = scan->used > needleLen - 1 ? scan->used - (needleLen - 1) : 0;
    if (from < (size_t)(pos - b))
        from = (size_t)(pos - b);
    keep_from(scan, from);
}
