/* The keyed hash of the store's index. */
#ifndef TARN_KEYEDHASH_H
#define TARN_KEYEDHASH_H

#include <stdint.h>

#include <string_view>

/* 64 bits of SipHash-1-3 of key under the process's own random key. */
uint64_t conf_keyedHash(std::string_view key);
/* The same under the given hash key (its first 8 bytes as hashKey[0], read
 * little-endian, the next 8 as hashKey[1]), for the published test vectors. */
uint64_t conf_keyedHashWith(const uint64_t hashKey[2], std::string_view key);

#endif
