/* The keyed index from keys to items numbered from 0, for the store file's
 * lines and the store's pending changes. Shared by the store library and the
 * tarnconf command; not exported by the library. */
#ifndef TARN_CONFINDEX_H
#define TARN_CONFINDEX_H

#include <stddef.h>
#include <stdint.h>

#include <string_view>
#include <vector>

/* No item, and (in a slot) the item of a removed key. */
#define CONF_NONE UINT32_MAX
#define CONF_GONE (UINT32_MAX - 1)

/* An open-addressing hash index from keys to items numbered from 0 (lines
 * of a file, changes of a store), each slot holding 32 bits of its key's
 * hash and its item: probes compare keys only when the hashes agree. The
 * keys themselves stay with the items; keyOf gives an item's key. */
struct ConfIndex {
    std::vector<uint64_t> slots;
    size_t used = 0; /* slots taken, removed ones included */
};

typedef std::string_view (*ConfKeyOf)(const void *ctx, uint32_t item);

/* An empty index sized for items keys. */
void conf_indexReset(ConfIndex *index, size_t items);
/* The item of key, or CONF_NONE. */
uint32_t conf_indexFind(const ConfIndex &index, std::string_view key, ConfKeyOf keyOf,
                        const void *ctx);
/* Makes item the item of key, which it replaces or adds; returns the item
 * it replaced, or CONF_NONE. */
uint32_t conf_indexPut(ConfIndex *index, std::string_view key, uint32_t item, ConfKeyOf keyOf,
                       const void *ctx);
/* Takes key out of the index; returns its item, or CONF_NONE. */
uint32_t conf_indexRemove(ConfIndex *index, std::string_view key, ConfKeyOf keyOf, const void *ctx);

/* 32 bits of the key's keyed hash: the slot's tag and, masked, the place
 * where its probe starts (so growing needs no key). */
uint32_t conf_indexTag(std::string_view key);
/* conf_indexPut with the key's tag already at hand. */
uint32_t conf_indexPutTagged(ConfIndex *index, std::string_view key, uint32_t tag, uint32_t item,
                             ConfKeyOf keyOf, const void *ctx);
/* Fetches the slot where the probe of tag starts into the caches, for a put
 * a little later. */
inline void conf_indexPrefetch(const ConfIndex &index, uint32_t tag)
{
    __builtin_prefetch(&index.slots[tag & (index.slots.size() - 1)], 1);
}

#endif
