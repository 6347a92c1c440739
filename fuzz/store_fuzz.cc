/* libFuzzer target for the store: its text model and its library. An input
 * is a store file and a script of set and unset calls. The model must give
 * the file back byte for byte and agree with a small reference of its own,
 * change by change; the library must deliver after every accepted call what
 * the reference holds, and a save and a fresh load must give the reference's
 * bytes and values, every line that no change concerns kept as it was.
 *
 * Input: two bytes (little endian) give the length of the file part, taken
 * modulo what is there; the file follows; the rest is the script, each call
 * an op byte and a selector byte (bit 0 of op: unset; bits 1-2: where the
 * key comes from), a set followed by a length byte and its value's bytes.
 *
 * It writes the store file, so it runs only inside the simulated host,
 * where each fuzzing process mounts a tmpfs of its own over the store's
 * folder in a mount namespace of its own:
 *   sim/host --build build -- FUZZBUILD/store_fuzz fuzz/corpus/store */
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "confstore.h"
#include "conftext.h"
#include "fuzz_target.h"

#define STORE_DIR "/etc/opt/tarn"

/* ---- the reference: the file as a list of lines, changed by scanning ---- */

struct RefLine {
    std::string text, eol;
};

static bool ref_valid_key(const std::string &key)
{
    if (key.empty() || key[0] == '#' || strchr(" \t\v\f\r", key[0]) != nullptr)
        return false;
    return key.find_first_of(std::string("=\n\r\0", 4)) == std::string::npos;
}

static bool ref_valid_value(const std::string &value)
{
    return value.find_first_of("\r\n") == std::string::npos;
}

/* The key of a setting line, or "" for any other line. */
static std::string ref_key(const RefLine &line)
{
    size_t eq = line.text.find('=');
    if (eq == std::string::npos || line.text.find('\0') != std::string::npos)
        return "";
    std::string key = line.text.substr(0, eq);
    return ref_valid_key(key) ? key : "";
}

static std::vector<RefLine> ref_parse(const std::string &bytes)
{
    std::vector<RefLine> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t nl = bytes.find('\n', start);
        size_t next = nl == std::string::npos ? bytes.size() : nl + 1;
        size_t end = nl == std::string::npos ? bytes.size() : nl;
        if (end > start && bytes[end - 1] == '\r')
            end--;
        lines.push_back({bytes.substr(start, end - start), bytes.substr(end, next - end)});
        start = next;
    }
    return lines;
}

static std::string ref_join(const std::vector<RefLine> &lines)
{
    std::string out;
    for (const RefLine &line : lines)
        out += line.text + line.eol;
    return out;
}

/* The value of key: the last setting line of it wins. */
static bool ref_get(const std::vector<RefLine> &lines, const std::string &key, std::string *value)
{
    for (size_t i = lines.size(); i > 0; i--)
        if (ref_key(lines[i - 1]) == key) {
            *value = lines[i - 1].text.substr(key.size() + 1);
            return true;
        }
    return false;
}

static void ref_apply(std::vector<RefLine> *lines, const std::string &key, const std::string *value)
{
    if (value == nullptr) {
        std::vector<RefLine> kept;
        for (const RefLine &line : *lines)
            if (ref_key(line) != key)
                kept.push_back(line);
        *lines = kept;
        return;
    }
    for (size_t i = lines->size(); i > 0; i--)
        if (ref_key((*lines)[i - 1]) == key) {
            (*lines)[i - 1].text = key + "=" + *value;
            return;
        }
    std::string eol = "\n";
    for (size_t i = lines->size(); i > 0; i--)
        if (!(*lines)[i - 1].eol.empty() && (*lines)[i - 1].eol.back() == '\n') {
            eol = (*lines)[i - 1].eol;
            break;
        }
    if (!lines->empty() && (lines->back().eol.empty() || lines->back().eol.back() != '\n'))
        lines->back().eol = lines->back().eol.empty() ? eol : lines->back().eol + "\n";
    lines->push_back({key + "=" + *value, eol});
}

/* ---- the script ---- */

struct Call {
    std::string key;
    bool isSet;
    std::string value;
};

static const char *const kPool[] = {
    "a", "k", "ktl.base.tree-name", "ktl.tarn.dibdir", "x y", "k=", "#c", " s", "", "\xc3\xa9",
};

static std::vector<Call> read_script(const uint8_t *p, size_t n,
                                     const std::vector<std::string> &fileKeys)
{
    std::vector<Call> calls;
    size_t at = 0;
    while (at + 2 <= n && calls.size() < 64) {
        uint8_t op = p[at++], sel = p[at++];
        Call call;
        switch ((op >> 1) & 3) {
        case 0:
            call.key = fileKeys.empty() ? kPool[sel % 10] : fileKeys[sel % fileKeys.size()];
            break;
        case 1:
            call.key = kPool[sel % 10];
            break;
        case 2: {
            size_t len = sel % 8;
            len = len < n - at ? len : n - at;
            call.key.assign((const char *)p + at, len);
            at += len;
            break;
        }
        default:
            call.key = std::string(kPool[sel % 10]) + std::to_string(sel);
        }
        /* a C text ends at its first NUL */
        call.key = call.key.c_str();
        call.isSet = !(op & 1);
        if (call.isSet && at < n) {
            size_t len = p[at++] % 32;
            len = len < n - at ? len : n - at;
            call.value.assign((const char *)p + at, len);
            call.value = call.value.c_str();
            at += len;
        }
        calls.push_back(call);
    }
    return calls;
}

/* ---- checks ---- */

static void check(bool ok, const char *what)
{
    FUZZ_CHECK(ok, what);
}

static bool store_get(const std::string &key, std::string *value, size_t room)
{
    std::vector<char> buf(room + 1);
    int r = GetParam(key.c_str(), buf.data(), (int)buf.size());
    check(r >= -1, "GetParam gave a result below -1");
    if (r > 0) {
        check((size_t)r == strlen(buf.data()) + 1, "GetParam's result is not the length plus one");
        *value = buf.data();
    }
    return r > 0;
}

static void write_store(const std::string &bytes)
{
    int fd = open(CONFSTORE_PATH, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "cannot write the store file");
    check(write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size(), "short write");
    close(fd);
}

static std::string read_store(void)
{
    std::string bytes;
    int fd = open(CONFSTORE_PATH, O_RDONLY | O_CLOEXEC);
    check(fd >= 0, "the saved store cannot be read");
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        bytes.append(buf, (size_t)n);
    close(fd);
    return bytes;
}

/* The model alone: lossless, the reference's values, and every call of the
 * script applied in turn as the reference applies it. */
static void check_model(const std::string &file, const std::vector<RefLine> &refLines,
                        const std::vector<Call> &calls)
{
    ConfText text;
    std::string bytes = file;
    check(conf_parse(&text, &bytes) == 1, "a small file was refused");
    check(conf_join(text) == file, "the parse is not lossless");
    std::vector<RefLine> ref = refLines;
    for (const Call &call : calls) {
        if (!ref_valid_key(call.key) || (call.isSet && !ref_valid_value(call.value)))
            continue;
        ConfChange change = {call.key, call.value, call.isSet};
        std::string before = ref_join(ref);
        ref_apply(&ref, call.key, call.isSet ? &call.value : nullptr);
        int changed = conf_apply(&text, change);
        check(conf_join(text) == ref_join(ref), "a change differs from the reference");
        check(changed == (before != ref_join(ref)), "the change flag is wrong");
        std::string want, got;
        bool has = ref_get(ref, call.key, &want);
        uint32_t line = conf_find(text, call.key);
        check(has == (line != CONF_NONE), "the model finds a key the reference does not");
        check(!has || conf_value(text, line) == want, "the model's value differs");
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char init[32] = "";
    FILE *comm = fopen("/proc/1/comm", "re");
    if (comm != nullptr) {
        if (fgets(init, sizeof init, comm) == nullptr)
            init[0] = '\0';
        fclose(comm);
    }
    if (strcmp(init, "siminit\n") != 0) {
        fputs("store_fuzz: it writes the store file; run it inside sim/host\n", stderr);
        exit(2);
    }
    mkdir("/etc/opt", 0755);
    mkdir(STORE_DIR, 0755);
    /* A folder of its own for each fuzzing process (libFuzzer's -jobs and
     * -fork run several in one sandbox), on a tmpfs, where the flushes of a
     * save cost nothing. */
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", STORE_DIR, "tmpfs", 0, "size=64m,mode=0755") != 0) {
        fprintf(stderr, "store_fuzz: no store folder of its own (%s)\n", strerror(errno));
        exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    size_t rest = size - 2;
    size_t fileLen = ((size_t)data[0] | (size_t)data[1] << 8) % (rest + 1);
    std::string file((const char *)data + 2, fileLen);
    std::vector<RefLine> refLines = ref_parse(file);
    std::vector<std::string> fileKeys;
    for (const RefLine &line : refLines)
        if (!ref_key(line).empty())
            fileKeys.push_back(ref_key(line));
    std::vector<Call> calls = read_script(data + 2 + fileLen, rest - fileLen, fileKeys);

    check_model(file, refLines, calls);

    /* the library: calls collapse per key, in the order of each key's first call */
    write_store(file);
    EndConfig();
    check(UpdateConfig() == 1, "the store did not load");
    std::vector<std::string> order;
    std::map<std::string, const std::string *> last;
    std::vector<RefLine> ref = refLines;
    size_t room = size + 64;
    for (const Call &call : calls) {
        bool valid = ref_valid_key(call.key) && (!call.isSet || ref_valid_value(call.value));
        int r = call.isSet ? SetParam(call.key.c_str(), call.value.c_str())
                           : SetParamToDefault(call.key.c_str());
        check((r != 0) == valid, "the library accepted what the reference refuses, or not");
        if (!valid)
            continue;
        if (last.find(call.key) == last.end())
            order.push_back(call.key);
        last[call.key] = call.isSet ? &call.value : nullptr;
        std::string want, got;
        bool has = call.isSet;
        if (has)
            want = call.value;
        check(store_get(call.key, &got, room) == has && got == want,
              "GetParam does not see the change");
    }
    for (const std::string &key : order)
        ref_apply(&ref, key, last[key]);

    check(SaveConfig(0) == 1, "the save failed");
    std::string saved = read_store();
    check(saved == ref_join(ref), "the saved file differs from the reference");

    /* lines that no change concerns come out in order and byte for byte;
     * only the file's last line may gain a line end */
    std::vector<RefLine> out = ref_parse(saved);
    size_t j = 0;
    for (size_t i = 0; i < refLines.size(); i++) {
        std::string key = ref_key(refLines[i]);
        if (!key.empty() && last.count(key))
            continue;
        bool mayEnd = i + 1 == refLines.size() && refLines[i].eol.find('\n') == std::string::npos;
        while (j < out.size() &&
               !(out[j].text == refLines[i].text &&
                 (out[j].eol == refLines[i].eol ||
                  (mayEnd && out[j].eol.compare(0, refLines[i].eol.size(), refLines[i].eol) == 0))))
            j++;
        check(j < out.size(), "an untouched line is missing or changed");
        j++;
    }

    EndConfig();
    check(UpdateConfig() == 1, "the saved store did not load");
    for (const std::string &key : fileKeys) {
        std::string want, got;
        bool has = ref_get(ref, key, &want);
        check(store_get(key, &got, room) == has && got == want, "a reloaded value differs");
    }
    for (const std::string &key : order) {
        std::string want, got;
        bool has = ref_get(ref, key, &want);
        check(store_get(key, &got, room) == has && got == want, "a reloaded change differs");
    }
    EndConfig();
    return 0;
}
