// What the unit tests that run inside the simulated host share: its files
// written and read, the store, the stand-ins' scenario and trace, and the
// standard streams fed or captured around a call.
#ifndef TARN_SANDBOX_FIXTURE_H
#define TARN_SANDBOX_FIXTURE_H

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "confstore.h"
#include "tarncfg.h"

const char kTrace[] = "/var/log/tarnsim/trace";
const char kStore[] = CONFSTORE_PATH;

/* Only the simulated host, whose first process is siminit, may have its
 * /etc and /var changed. */
inline bool insideSandbox()
{
    std::ifstream comm("/proc/1/comm");
    std::string name;
    std::getline(comm, name);
    return name == "siminit";
}

/* The bytes of the file at path; ifMissing when it cannot be opened. */
inline std::string readFile(const std::string &path, const std::string &ifMissing = "")
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return ifMissing;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/* Makes bytes the whole file at path, with exactly the given mode, creating
 * the folders above it. */
inline void writeFile(const std::string &path, const std::string &bytes, mode_t mode = 0644)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path << ": " << strerror(errno);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size()) << strerror(errno);
    ASSERT_EQ(fchmod(fd, mode), 0);
    close(fd);
}

/* ---- the store ---- */

/* The store file as it is on disk, "<missing>" when there is none. */
inline std::string storeText()
{
    return readFile(kStore, "<missing>");
}

/* The store file holds exactly lines, and the tool's copy is loaded from it. */
inline void storeWith(const std::string &lines)
{
    writeFile(kStore, lines);
    UpdateConfig();
}

/* The value of key after a fresh load of the store, "<unset>" when none. */
inline std::string storedValue(const char *key)
{
    char buf[3072];
    UpdateConfig();
    return GetParam(key, buf, sizeof buf) > 0 ? std::string(buf) : std::string("<unset>");
}

inline int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

/* Removes the store's folder with all it holds and makes it again, empty. */
inline void emptyStoreFolder()
{
    const std::string folder = std::filesystem::path(kStore).parent_path().string();
    nftw(folder.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    ASSERT_TRUE(mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST) << strerror(errno);
}

/* ---- the stand-ins' scenario and trace ---- */

/* Back to the default scenario: no scripted results or helper calls, no
 * calls counted, and an empty store loaded. */
inline void resetScenario()
{
    std::filesystem::remove_all("/etc/tarnsim/results");
    std::filesystem::remove_all("/etc/tarnsim/calls-helper");
    std::filesystem::remove_all("/var/lib/tarnsim/calls");
    std::filesystem::remove(kStore);
    UpdateConfig();
}

/* Results of one plug-in entry for each call in turn, counted from the
 * entry's next call on. */
inline void script(const std::string &entry, const std::string &results)
{
    std::filesystem::remove("/var/lib/tarnsim/calls/" + entry);
    writeFile("/etc/tarnsim/results/" + entry, results);
}

/* Where the trace ends now: the lines written after this start there. */
inline std::uintmax_t traceEnd()
{
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(kTrace, ec);
    return ec ? 0 : size;
}

/* The trace lines from offset start on. */
inline std::vector<std::string> traceFrom(std::uintmax_t start)
{
    std::string all = readFile(kTrace);
    std::istringstream lines(all.size() > start ? all.substr(start) : "");
    std::vector<std::string> found;
    for (std::string line; std::getline(lines, line);)
        found.push_back(line);
    return found;
}

/* A test that reads the trace from a mark on: what it set off itself. */
class TraceMarkTest : public ::testing::Test
{
  protected:
    void markTrace()
    {
        traceStart = traceEnd();
    }

    std::vector<std::string> traceSinceMark() const
    {
        return traceFrom(traceStart);
    }

    std::uintmax_t traceStart = 0;
};

/* Waits return at once and are only recorded; the plug-ins of all three
 * modules are loaded before the first test. */
class FakeWaits : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        setenv("TARNSIM_FAKE_WAITS", "1", 1);
        ASSERT_EQ(7, cfg_getsymbols(7));
    }
};

/* ---- the standard streams ---- */

/* Puts text on the standard input through a pipe whose writing end is
 * closed: reads get text, then the end of the input. */
inline void feedStdin(const std::string &text)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    ASSERT_EQ((ssize_t)text.size(), write(fds[1], text.data(), text.size()));
    close(fds[1]);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
}

/* Puts back the standard input that dup(STDIN_FILENO) kept in saved. */
inline void restoreStdin(int saved)
{
    dup2(saved, STDIN_FILENO);
    close(saved);
}

/* What step printed on the standard error. */
template <typename F> std::string errorsOf(F step)
{
    testing::internal::CaptureStderr();
    step();
    return testing::internal::GetCapturedStderr();
}

#endif
