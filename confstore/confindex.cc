/* The keyed index from keys to items: open addressing with linear probing,
 * each slot 32 bits of its key's keyed hash (keyedhash.cc) and its item. The
 * store file's lines and the store's pending changes are both found through
 * it. */
#include "confindex.h"

#include "keyedhash.h"

#define SLOT_EMPTY ((uint64_t)CONF_NONE)
#define SLOT_GONE ((uint64_t)CONF_GONE)

uint32_t conf_indexTag(std::string_view key)
{
    uint64_t h = conf_keyedHash(key);
    return (uint32_t)(h ^ (h >> 32));
}

/* At most 4 in 5 slots are taken (removed ones count), so one slot is
 * always empty and probes stay short. */
static size_t slots_for(size_t items)
{
    size_t size = 16;
    while (size * 4 < items * 5 + 5)
        size *= 2;
    return size;
}

void conf_indexReset(ConfIndex *index, size_t items)
{
    std::vector<uint64_t>(slots_for(items), SLOT_EMPTY).swap(index->slots);
    index->used = 0;
}

/* The slot that holds key (*found 1), or where it would go: the first
 * removed slot on its way, else the empty slot that ends it (*found 0). */
static size_t probe(const ConfIndex &index, std::string_view key, uint32_t tag, ConfKeyOf keyOf,
                    const void *ctx, int *found)
{
    size_t mask = index.slots.size() - 1;
    size_t gone = SIZE_MAX;
    for (size_t pos = tag & mask;; pos = (pos + 1) & mask) {
        uint64_t slot = index.slots[pos];
        uint32_t item = (uint32_t)slot;
        if (item == CONF_NONE) {
            *found = 0;
            return gone != SIZE_MAX ? gone : pos;
        }
        if (item == CONF_GONE) {
            if (gone == SIZE_MAX)
                gone = pos;
        } else if ((uint32_t)(slot >> 32) == tag && keyOf(ctx, item) == key) {
            *found = 1;
            return pos;
        }
    }
}

/* Rebuilt without the removed slots, from the tags alone. */
static void grow(ConfIndex *index)
{
    std::vector<uint64_t> old;
    old.swap(index->slots);
    size_t live = 0;
    for (uint64_t slot : old)
        live += (uint32_t)slot != CONF_NONE && (uint32_t)slot != CONF_GONE;
    conf_indexReset(index, live * 2);
    size_t mask = index->slots.size() - 1;
    for (uint64_t slot : old) {
        if ((uint32_t)slot == CONF_NONE || (uint32_t)slot == CONF_GONE)
            continue;
        size_t pos = (size_t)(slot >> 32) & mask;
        while (index->slots[pos] != SLOT_EMPTY)
            pos = (pos + 1) & mask;
        index->slots[pos] = slot;
        index->used++;
    }
}

uint32_t conf_indexFind(const ConfIndex &index, std::string_view key, ConfKeyOf keyOf,
                        const void *ctx)
{
    if (index.slots.empty())
        return CONF_NONE;
    int found;
    size_t pos = probe(index, key, conf_indexTag(key), keyOf, ctx, &found);
    return found ? (uint32_t)index.slots[pos] : CONF_NONE;
}

uint32_t conf_indexPutTagged(ConfIndex *index, std::string_view key, uint32_t tag, uint32_t item,
                             ConfKeyOf keyOf, const void *ctx)
{
    if (index->slots.empty())
        conf_indexReset(index, 0);
    int found;
    size_t pos = probe(*index, key, tag, keyOf, ctx, &found);
    uint32_t old = found ? (uint32_t)index->slots[pos] : CONF_NONE;
    if (index->slots[pos] == SLOT_EMPTY)
        index->used++;
    index->slots[pos] = (uint64_t)tag << 32 | item;
    if (index->used * 5 > index->slots.size() * 4)
        grow(index);
    return old;
}

uint32_t conf_indexPut(ConfIndex *index, std::string_view key, uint32_t item, ConfKeyOf keyOf,
                       const void *ctx)
{
    return conf_indexPutTagged(index, key, conf_indexTag(key), item, keyOf, ctx);
}

uint32_t conf_indexRemove(ConfIndex *index, std::string_view key, ConfKeyOf keyOf, const void *ctx)
{
    if (index->slots.empty())
        return CONF_NONE;
    int found;
    size_t pos = probe(*index, key, conf_indexTag(key), keyOf, ctx, &found);
    if (!found)
        return CONF_NONE;
    uint32_t item = (uint32_t)index->slots[pos];
    index->slots[pos] = SLOT_GONE;
    return item;
}
