/* The keyed hash of the store's index: the published SipHash-1-3 vectors
 * through the project's own function, a key that no one can foresee (not all
 * zero, another one in every process), and /dev/urandom where getrandom(2)
 * is missing. This binary puts its own getrandom() and open() in front of
 * the C library's: with KEYEDHASH_NO_GETRANDOM set, getrandom fails with
 * ENOSYS, as on a kernel without it, and an open of /dev/urandom gives a pipe
 * that holds the bytes 00..0f, so that the key drawn at the start can be told
 * by its hashes. With KEYEDHASH_PRINT set, the binary prints the hash of
 * "probe" under the key it drew and ends, for the tests that start it. */
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "keyedhash.h"

/* The published test vectors of SipHash-1-3 (as in the reference
 * implementation's vector set, the one Rust's core library tests): key bytes
 * 00..0f, message i the bytes 00..i-1, each output as a little-endian
 * number. */
static const uint64_t kSip13Vectors[64] = {
    0xabac0158050fc4dcull, 0xc9f49bf37d57ca93ull, 0x82cb9b024dc7d44dull, 0x8bf80ab8e7ddf7fbull,
    0xcf75576088d38328ull, 0xdef9d52f49533b67ull, 0xc50d2b50c59f22a7ull, 0xd3927d989bb11140ull,
    0x369095118d299a8eull, 0x25a48eb36c063de4ull, 0x79de85ee92ff097full, 0x70c118c1f94dc352ull,
    0x78a384b157b4d9a2ull, 0x306f760c1229ffa7ull, 0x605aa111c0f95d34ull, 0xd320d86d2a519956ull,
    0xcc4fdd1a7d908b66ull, 0x9cf2689063dbd80cull, 0x8ffc389cb473e63eull, 0xf21f9de58d297d1cull,
    0xc0dc2f46a6cce040ull, 0xb992abfe2b45f844ull, 0x7ffe7b9ba320872eull, 0x525a0e7fdae6c123ull,
    0xf464aeb267349c8cull, 0x45cd5928705b0979ull, 0x3a3e35e3ca9913a5ull, 0xa91dc74e4ade3b35ull,
    0xfb0bed02ef6cd00dull, 0x88d93cb44ab1e1f4ull, 0x540f11d643c5e663ull, 0x2370dd1f8c21d1bcull,
    0x81157b6c16a7b60dull, 0x4d54b9e57a8ff9bfull, 0x759f12781f2a753eull, 0xcea1a3bebf186b91ull,
    0x2cf508d3ada26206ull, 0xb6101c2da3c33057ull, 0xb3f47496ae3a36a1ull, 0x626b57547b108392ull,
    0xc1d2363299e41531ull, 0x667cc1923f1ad944ull, 0x65704ffec8138825ull, 0x24f280d1c28949a6ull,
    0xc2ca1cedfaf8876bull, 0xc2164bfc9f042196ull, 0xa16e9c9368b1d623ull, 0x49fb169c8b5114fdull,
    0x9f3143f8df074c46ull, 0xc6fdaf2412cc86b3ull, 0x7eaf49d10a52098full, 0x1cf313559d292f9aull,
    0xc44a30dda2f41f12ull, 0x36fae98943a71ed0ull, 0x318fb34c73f0bce6ull, 0xa27abf3670a7e980ull,
    0xb4bcc0db243c6d75ull, 0x23f8d852fdb71513ull, 0x8f035f4da67d8a08ull, 0xd89cd0e5b7e8f148ull,
    0xf6f4e6bcf7a644eeull, 0xaec59ad80f1837f2ull, 0xc3b2f6154b6694e0ull, 0x9d199062b7bbb3a8ull,
};

/* Key bytes 00..0f as the two halves of the hash key. */
static const uint64_t kVectorKey[2] = {0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};

static bool noGetrandom(void)
{
    return getenv("KEYEDHASH_NO_GETRANDOM") != nullptr;
}

/* Called by the key's draw before main, so it uses only the environment and
 * the system call. */
extern "C" ssize_t getrandom(void *buf, size_t len, unsigned int flags)
{
    if (noGetrandom()) {
        errno = ENOSYS;
        return -1;
    }
    return syscall(SYS_getrandom, buf, len, flags);
}

/* How many opens of /dev/urandom this process made. */
static int urandomOpens;

extern "C" int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    if (noGetrandom() && strcmp(path, "/dev/urandom") == 0) {
        urandomOpens++;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        unsigned char bytes[16];
        for (int i = 0; i < 16; i++)
            bytes[i] = (unsigned char)i;
        ssize_t n = write(fds[1], bytes, sizeof bytes);
        close(fds[1]);
        if (n != (ssize_t)sizeof bytes) {
            close(fds[0]);
            return -1;
        }
        return fds[0];
    }
    return (int)syscall(SYS_openat, AT_FDCWD, path, flags, mode);
}

/* The hash of "probe" that a new process of this binary prints, with extra
 * set in its environment. */
static std::string hashOfNewProcess(const char *extra)
{
    std::string command = std::string("env ") + extra + " KEYEDHASH_PRINT=1 /proc/" +
                          std::to_string(getpid()) + "/exe";
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr)
        return "no process";
    char line[64] = "";
    if (fgets(line, sizeof line, p) == nullptr)
        line[0] = '\0';
    int status = pclose(p);
    return status == 0 ? std::string(line) : "status " + std::to_string(status);
}

static std::string hex(uint64_t h)
{
    char text[32];
    snprintf(text, sizeof text, "%016llx\n", (unsigned long long)h);
    return text;
}

TEST(KeyedHash, PublishedSipHash13Vectors)
{
    unsigned char message[64];
    for (int i = 0; i < 64; i++)
        message[i] = (unsigned char)i;
    for (size_t len = 0; len < 64; len++)
        EXPECT_EQ(conf_keyedHashWith(kVectorKey, std::string_view((const char *)message, len)),
                  kSip13Vectors[len])
            << "message of " << len << " bytes";
}

TEST(KeyedHash, KeyIsNeitherZeroNorSharedBetweenProcesses)
{
    const uint64_t zero[2] = {0, 0};
    for (const char *key : {"probe", "TARN_TREE_NAME", ""})
        EXPECT_NE(conf_keyedHash(key), conf_keyedHashWith(zero, key))
            << "the key drawn is all zero (\"" << key << "\")";
    std::string first = hashOfNewProcess("");
    std::string second = hashOfNewProcess("");
    ASSERT_EQ(first.size(), 17u) << first;
    EXPECT_NE(first, second) << "two processes drew the same key";
    EXPECT_NE(first, hex(conf_keyedHash("probe")));
}

TEST(KeyedHash, KeyComesFromUrandomWithoutGetrandom)
{
    /* the child's getrandom fails with ENOSYS and its /dev/urandom holds the
     * vectors' key: its hash is the one under that key */
    EXPECT_EQ(hashOfNewProcess("KEYEDHASH_NO_GETRANDOM=1"),
              hex(conf_keyedHashWith(kVectorKey, "probe")));
    EXPECT_EQ(urandomOpens, 0) << "this process drew its key from getrandom";
}

int main(int argc, char **argv)
{
    if (getenv("KEYEDHASH_PRINT") != nullptr) {
        fputs(hex(conf_keyedHash("probe")).c_str(), stdout);
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
