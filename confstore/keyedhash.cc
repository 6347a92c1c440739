/* The hash of the store's index: SipHash-1-3 under a key drawn once for the
 * process, so that the slots where keys' probes start cannot be foreseen by
 * whoever writes the store file. */
#include "keyedhash.h"

#include <endian.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

/* The key of the index's hash, drawn once for the process, so that no one
 * who writes the store can choose keys whose probes all start at one slot
 * and make every later load quadratic. */
static uint64_t hashKey[2];

static uint64_t mix64(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

/* Fills bytes from getrandom(2) without waiting: 1 when all came. */
static int from_getrandom(unsigned char *bytes, size_t size)
{
    size_t have = 0;
    while (have < size) {
        ssize_t n = getrandom(bytes + have, size - have, GRND_NONBLOCK);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return 0;
        }
        have += (size_t)n;
    }
    return 1;
}

/* Fills bytes from /dev/urandom: 1 when all came. */
static int from_urandom(unsigned char *bytes, size_t size)
{
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return 0;
    size_t have = 0;
    while (have < size) {
        ssize_t n = read(fd, bytes + have, size - have);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        have += (size_t)n;
    }
    close(fd);
    return have == size;
}

/* The clocks, the process and the addresses that the loader chose, which
 * an attacker who only writes the file cannot know. */
static void from_clocks(uint64_t key[2])
{
    struct timespec rt, mono;
    clock_gettime(CLOCK_REALTIME, &rt);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    uint64_t stackPlace = (uint64_t)(uintptr_t)&rt;
    uint64_t codePlace = (uint64_t)(uintptr_t)&from_clocks;
    key[0] = mix64(((uint64_t)rt.tv_sec * 1000000000u + (uint64_t)rt.tv_nsec) ^ stackPlace);
    key[1] = mix64(((uint64_t)mono.tv_sec * 1000000000u + (uint64_t)mono.tv_nsec) ^
                   ((uint64_t)getpid() << 32) ^ codePlace ^ key[0]);
}

/* From the kernel's random source; where neither getrandom(2) nor
 * /dev/urandom gives the bytes at once (early in boot, in a sandbox without
 * devices), from the clocks. */
__attribute__((constructor)) static void draw_hash_key(void)
{
    unsigned char bytes[sizeof hashKey];
    if (from_getrandom(bytes, sizeof bytes) || from_urandom(bytes, sizeof bytes)) {
        memcpy(hashKey, bytes, sizeof hashKey);
        explicit_bzero(bytes, sizeof bytes);
        return;
    }
    from_clocks(hashKey);
}

static inline uint64_t rotl(uint64_t x, int b)
{
    return (x << b) | (x >> (64 - b));
}

#define SIPROUND                                                                                   \
    do {                                                                                           \
        v0 += v1;                                                                                  \
        v1 = rotl(v1, 13);                                                                         \
        v1 ^= v0;                                                                                  \
        v0 = rotl(v0, 32);                                                                         \
        v2 += v3;                                                                                  \
        v3 = rotl(v3, 16);                                                                         \
        v3 ^= v2;                                                                                  \
        v0 += v3;                                                                                  \
        v3 = rotl(v3, 21);                                                                         \
        v3 ^= v0;                                                                                  \
        v2 += v1;                                                                                  \
        v1 = rotl(v1, 17);                                                                         \
        v1 ^= v2;                                                                                  \
        v2 = rotl(v2, 32);                                                                         \
    } while (0)

/* SipHash-1-3 of the key under a hash key: one round per eight bytes, three
 * at the end. */
static inline uint64_t siphash13(const uint64_t k[2], std::string_view key)
{
    uint64_t v0 = k[0] ^ 0x736f6d6570736575ull;
    uint64_t v1 = k[1] ^ 0x646f72616e646f6dull;
    uint64_t v2 = k[0] ^ 0x6c7967656e657261ull;
    uint64_t v3 = k[1] ^ 0x7465646279746573ull;
    const unsigned char *p = (const unsigned char *)key.data();
    size_t len = key.size();
    const unsigned char *end = p + (len & ~(size_t)7);
    for (; p != end; p += 8) {
        uint64_t m;
        memcpy(&m, p, sizeof m);
        m = le64toh(m);
        v3 ^= m;
        SIPROUND;
        v0 ^= m;
    }
    uint64_t last = (uint64_t)len << 56;
    switch (len & 7) {
    case 7:
        last |= (uint64_t)p[6] << 48;
        [[fallthrough]];
    case 6:
        last |= (uint64_t)p[5] << 40;
        [[fallthrough]];
    case 5:
        last |= (uint64_t)p[4] << 32;
        [[fallthrough]];
    case 4:
        last |= (uint64_t)p[3] << 24;
        [[fallthrough]];
    case 3:
        last |= (uint64_t)p[2] << 16;
        [[fallthrough]];
    case 2:
        last |= (uint64_t)p[1] << 8;
        [[fallthrough]];
    case 1:
        last |= (uint64_t)p[0];
        break;
    default:
        break;
    }
    v3 ^= last;
    SIPROUND;
    v0 ^= last;
    v2 ^= 0xff;
    SIPROUND;
    SIPROUND;
    SIPROUND;
    return v0 ^ v1 ^ v2 ^ v3;
}

uint64_t conf_keyedHash(std::string_view key)
{
    return siphash13(hashKey, key);
}

uint64_t conf_keyedHashWith(const uint64_t k[2], std::string_view key)
{
    return siphash13(k, key);
}
