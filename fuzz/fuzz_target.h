/* What the fuzz targets share: the entry that libFuzzer (or the replay main)
 * calls with each input, the check that ends the run on a broken property,
 * and the capture of what the tool prints on its error stream. */
#ifndef TARN_FUZZ_TARGET_H
#define TARN_FUZZ_TARGET_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
/* Optional: a target that must prepare its process once defines it. */
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

/* A broken property is reported straight on descriptor 2 (the stream may be
 * captured at that moment) and aborts: libFuzzer keeps the input as a
 * finding, the replay test fails. */
#define FUZZ_CHECK(cond, what)                                                                     \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            dprintf(2, "%s:%d: broken: %s (%s)\n", __FILE__, __LINE__, #cond, what);               \
            abort();                                                                               \
        }                                                                                          \
    } while (0)

/* The tool writes its messages to the stderr stream; a target swaps that
 * stream for a memory stream around a call and gets back what was written. */
struct Capture {
    FILE *saved;
    char *buf;
    size_t len;
};

static inline void captureStderr(Capture *c)
{
    c->saved = stderr;
    c->buf = nullptr;
    c->len = 0;
    FILE *mem = open_memstream(&c->buf, &c->len);
    FUZZ_CHECK(mem != nullptr, "no memory stream");
    stderr = mem;
}

static inline std::string releaseStderr(Capture *c)
{
    fclose(stderr);
    stderr = c->saved;
    std::string text(c->buf, c->len);
    free(c->buf);
    return text;
}

/* The pieces of text between its NUL bytes, in order: one piece more than
 * the text has NULs (an empty text is one empty piece). */
static inline std::vector<std::string> splitAtNul(const std::string &text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\0', start);
        pieces.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return pieces;
        start = end + 1;
    }
}

#endif
