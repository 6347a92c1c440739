/* The single get's scan against the load's index: for every file of the
 * store's fuzz corpus and thousands of generated ones, every key that a line
 * of it could set (and keys next to those), fed in pieces of many sizes, the
 * scan finds the value that the index finds, or finds none where it finds
 * none. Then the command itself: `tarnconf get` on the corpus files answers
 * as the library loaded in this process does. */
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "confscan.h"
#include "confstore.h"
#include "conftext.h"
#include "sandbox_fixture.h"

/* What a lookup gives: the value, or nothing. */
struct Answer {
    int found;
    std::string value;
    bool operator==(const Answer &o) const
    {
        return found == o.found && value == o.value;
    }
};

static std::ostream &operator<<(std::ostream &os, const Answer &a)
{
    return a.found ? os << "[" << a.value << "]" : os << "<unset>";
}

static Answer by_index(const std::string &file, const std::string &key)
{
    std::string bytes = file;
    ConfText text;
    EXPECT_EQ(conf_parse(&text, &bytes), 1);
    uint32_t line = conf_find(text, key);
    if (line == CONF_NONE)
        return {0, ""};
    return {1, std::string(conf_value(text, line))};
}

/* The file fed to the scan piece bytes at a time (at most what the scan
 * has room for); the end comes with the last piece or after it. */
static Answer by_scan(const std::string &file, const std::string &key, size_t piece,
                      bool endWithLast)
{
    ConfScan scan;
    conf_scanStart(&scan, key);
    size_t at = 0;
    do {
        size_t room;
        char *to = conf_scanRoom(&scan, &room);
        EXPECT_GE(room, CONF_SCAN_PIECE);
        size_t n = std::min({piece, room, file.size() - at});
        memcpy(to, file.data() + at, n);
        at += n;
        conf_scanTake(&scan, n, endWithLast && at == file.size());
    } while (at < file.size());
    if (!endWithLast || file.empty()) {
        size_t room;
        conf_scanRoom(&scan, &room);
        conf_scanTake(&scan, 0, 1);
    }
    return {scan.found, scan.found ? scan.value : ""};
}

/* Every key a line of the file could set, each with a byte less and a
 * byte more, and one that no line holds. */
static std::set<std::string> keys_near(const std::string &file)
{
    std::set<std::string> keys = {"missing.key", "k"};
    std::istringstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::string key = line.substr(0, line.find('='));
        for (const std::string &k :
             {key, key.substr(0, key.size() ? key.size() - 1 : 0), key + "x", key + "\r"})
            if (k.find('\0') == std::string::npos && conf_validKey(k.c_str()))
                keys.insert(k);
    }
    return keys;
}

static const size_t kPieces[] = {1, 2, 3, 7, 64, CONF_SCAN_PIECE};

static void expect_scan_agrees(const std::string &file, const std::string &what)
{
    for (const std::string &key : keys_near(file)) {
        Answer want = by_index(file, key);
        for (size_t piece : kPieces) {
            if (piece < 16 && file.size() > 4096)
                continue; /* byte by byte only for small files */
            for (bool endWithLast : {false, true})
                ASSERT_EQ(by_scan(file, key, piece, endWithLast), want)
                    << what << ", key [" << key << "], pieces of " << piece
                    << (endWithLast ? ", end with the last" : "");
        }
    }
}

static std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

static std::vector<std::string> corpus_files(void)
{
    std::vector<std::string> paths;
    std::string dir = TARN_SOURCE_DIR "/fuzz/corpus/store";
    DIR *d = opendir(dir.c_str());
    EXPECT_NE(d, nullptr) << dir;
    if (d == nullptr)
        return paths;
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            paths.push_back(dir + "/" + e->d_name);
    closedir(d);
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(ConfScan, AgreesWithTheIndexOnTheFuzzCorpus)
{
    std::vector<std::string> paths = corpus_files();
    ASSERT_GE(paths.size(), 5u);
    for (const std::string &path : paths) {
        /* the corpus inputs are a store file behind two bytes of length */
        std::string input = read_file(path);
        std::string file = input.size() < 2 ? "" : input.substr(2);
        if (input.size() >= 2) {
            size_t len = (unsigned char)input[0] | (size_t)(unsigned char)input[1] << 8;
            file = file.substr(0, file.empty() ? 0 : len % (file.size() + 1));
        }
        expect_scan_agrees(file, path);
        expect_scan_agrees(input, path + " whole");
    }
}

/* Stores made of the pieces where a line's reading turns: keys that are
 * prefixes of each other, comments, blanks, '=' in values, NULs, CRs, each
 * line end and none, and duplicates. */
TEST(ConfScan, AgreesWithTheIndexOnGeneratedStores)
{
    static const char *const heads[] = {"k",   "kk", "k k", "#k",  " k", "\tk", "\rk",
                                        "k\r", "=",  "",    "k\0", "kx", "K"};
    static const char *const values[] = {"", "v", "v\r", "v\0w", "=x", "a b", "\r", "vv\r\r"};
    static const char *const eols[] = {"\n", "\r\n", "\r", "\n\n", "\r\r\n"};
    std::mt19937 rng(27031);
    for (int store = 0; store < 3000; store++) {
        std::string file;
        int lines = (int)(rng() % 8);
        for (int i = 0; i < lines; i++) {
            const char *head = heads[rng() % (sizeof heads / sizeof *heads)];
            file.append(head, strcmp(head, "k") == 0 && rng() % 5 == 0 ? 1 : strlen(head));
            if (strcmp(head, "k\0") == 0 || rng() % 7 == 0)
                file.append(1, '\0');
            if (rng() % 6 != 0)
                file.append(1, '=');
            std::string value = values[rng() % (sizeof values / sizeof *values)];
            if (value == "v")
                value.assign("v\0w", rng() % 4 == 0 ? 3 : 1);
            file.append(value);
            if (i + 1 < lines || rng() % 3 != 0)
                file.append(eols[rng() % (sizeof eols / sizeof *eols)]);
        }
        expect_scan_agrees(file, "generated store " + std::to_string(store));
        if (HasFatalFailure())
            return;
    }
}

/* Setting lines longer than a piece, and the key's setting lines and their
 * needles cut at every place around a piece's end. */
TEST(ConfScan, AgreesWithTheIndexAcrossPieces)
{
    std::string longValue(3 * CONF_SCAN_PIECE + 17, 'v');
    expect_scan_agrees("k=" + longValue + "\nj=1\n", "a long value");
    expect_scan_agrees("k=1\nk=" + longValue + "\r", "a long last value");
    expect_scan_agrees("k=1\nk=" + longValue + std::string(1, '\0') + "\n",
                       "a long line with a NUL");
    expect_scan_agrees("k=" + longValue + "\nk=2\n", "a long value set again");
    for (size_t shift = 0; shift < 24; shift++) {
        std::string pad(CONF_SCAN_PIECE - 12 + shift, 'p');
        expect_scan_agrees(pad + "\nkey.one=1\nkey.one=22\r\n#key.one=3\nkey.one=\n",
                           "cut " + std::to_string(shift));
        expect_scan_agrees("key.one=0\n" + pad + "key.one=1\nkey.one2=2\n",
                           "no line start " + std::to_string(shift));
    }
}

/* ---- the command against the library, inside the simulated host ---- */

class ConfScanCommand : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(insideSandbox()) << "run inside sim/host";
        emptyStoreFolder();
    }
};

/* tarnconf get KEY: its output, or "<status N>" when it fails. */
static std::string tarnconf_get(const std::string &key)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "<pipe>";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl("/usr/sbin/tarnconf", "tarnconf", "get", key.c_str(), (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, (size_t)n);
    close(fds[0]);
    int status;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ">";
    return out;
}

/* The library's answer in the command's words. */
static std::string library_get(const std::string &key)
{
    EndConfig();
    std::vector<char> buf(1 << 20);
    int r = GetParam(key.c_str(), buf.data(), (int)buf.size());
    if (r == 0)
        return "<status 1>";
    if (r < 0)
        return "<status 2>";
    return std::string(buf.data(), (size_t)r - 1) + "\n";
}

TEST_F(ConfScanCommand, GetAnswersAsTheLibraryOnTheFuzzCorpus)
{
    for (const std::string &path : corpus_files()) {
        std::string file = read_file(path);
        writeFile(kStore, file);
        for (const std::string &key : keys_near(file))
            EXPECT_EQ(tarnconf_get(key), library_get(key)) << path << ", key [" << key << "]";
    }
    emptyStoreFolder();
    EndConfig();
}
