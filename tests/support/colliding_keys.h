/* Keys made to collide in a hash index without a key: the unseeded hash
 * that the store's index used before its hash got a per-process key, and a
 * search for keys whose tags under it share their low bits, so that with
 * that hash every probe of such keys starts at one slot of a table of up to
 * 2^bits slots. The tests and the benchmark show with them that loads stay
 * linear whatever the keys. */
#ifndef TARN_TESTS_COLLIDING_KEYS_H
#define TARN_TESTS_COLLIDING_KEYS_H

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

/* The index's former tag: FNV-1a over the bytes, then a 64-bit finaliser,
 * the high 32 bits taken. */
inline uint32_t unseededTag(std::string_view key)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return (uint32_t)(h >> 32);
}

/* count keys of prefix and seven letters or digits whose unseeded tags all
 * have their low bits zero, found by trying the keys in turn (the hash of
 * the first six letters is carried over to all 62 last ones). */
inline std::vector<std::string> collidingKeys(size_t count, unsigned bits,
                                              const std::string &prefix)
{
    static const char letters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const unsigned base = sizeof letters - 1;
    const uint32_t mask = bits >= 32 ? UINT32_MAX : ((uint32_t)1 << bits) - 1;
    std::vector<std::string> keys;
    keys.reserve(count);
    std::string key = prefix + "0000000";
    const size_t at = prefix.size();
    for (uint64_t head = 0; keys.size() < count; head++) {
        uint64_t rest = head;
        for (size_t i = 0; i < 6; i++, rest /= base)
            key[at + 5 - i] = letters[rest % base];
        if (rest != 0)
            break; /* all 62^7 tried */
        uint64_t h = 14695981039346656037ull;
        for (size_t i = 0; i < at + 6; i++) {
            h ^= (unsigned char)key[i];
            h *= 1099511628211ull;
        }
        for (unsigned last = 0; last < base && keys.size() < count; last++) {
            uint64_t g = (h ^ (unsigned char)letters[last]) * 1099511628211ull;
            g ^= g >> 33;
            g *= 0xff51afd7ed558ccdull;
            g ^= g >> 33;
            if (((uint32_t)(g >> 32) & mask) != 0)
                continue;
            key[at + 6] = letters[last];
            keys.push_back(key);
        }
    }
    return keys;
}

#endif
