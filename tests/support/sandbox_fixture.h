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

#include "sandbox_files.h"
#include "scenario_paths.h"

const char kTrace[] = SIM_TRACE;
const char kStore[] = CONFSTORE_PATH;

inline bool insideSandbox()
{
    return sandbox_inside();
}

/* The bytes of the file at path; ifMissing when it cannot be opened. */
inline std::string readFile(const std::string &path, const std::string &ifMissing = "")
{
    bool ok = false;
    std::string bytes = sandbox_readFile(path, &ok);
    return ok ? bytes : ifMissing;
}

/* Makes bytes the whole file at path, with exactly the given mode, creating
 * the folders above it. */
inline void writeFile(const std::string &path, const std::string &bytes, mode_t mode = 0644)
{
    ASSERT_TRUE(sandbox_writeFile(path, bytes, mode)) << path << ": " << strerror(errno);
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
    std::filesystem::remove_all(SIM_RESULTS_DIR);
    std::filesystem::remove_all(SIM_HELPERS_DIR);
    std::filesystem::remove_all(SIM_CALLS_DIR);
    std::filesystem::remove(kStore);
    UpdateConfig();
}

/* Results of one plug-in entry for each call in turn, counted from the
 * entry's next call on. */
inline void script(const std::string &entry, const std::string &results)
{
    std::filesystem::remove(SIM_CALLS_DIR "/" + entry);
    writeFile(SIM_RESULTS_DIR "/" + entry, results);
}

inline std::uintmax_t traceEnd()
{
    return sandbox_traceEnd();
}

inline std::vector<std::string> traceFrom(std::uintmax_t start)
{
    return sandbox_traceFrom(start);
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
