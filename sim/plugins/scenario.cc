/* The scenario as the stand-in plug-ins read it: one scripted result per call
 * of an entry, counted in a file so that the count goes on across processes,
 * the common start of every entry call and the probes that read the store. */
#include "plugsim.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

int sim_makeDirs(const char *path, unsigned mode)
{
    std::string dir = path;
    for (size_t pos = 1; pos <= dir.size(); pos++) {
        if (pos < dir.size() && dir[pos] != '/')
            continue;
        std::string part = dir.substr(0, pos);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return -1;
    }
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

int sim_hasText(const char *text)
{
    return text && *text;
}

std::string sim_getParam(const char *key)
{
    char buf[6144];
    if (GetParam(key, buf, (int)sizeof buf) > 0)
        return buf;
    return "";
}

/* Counts calls per entry in this process when the counter file cannot be
 * kept, so that a scripted sequence still advances. */
static int countInProcess(const char *entry)
{
    static std::map<std::string, int> counts;
    return ++counts[entry];
}

/* Adds one to the entry's call counter and returns the new count. */
static int countCall(const char *entry)
{
    std::string path = std::string(SIM_CALLS_DIR) + "/" + entry;
    int fd = -1;
    if (sim_makeDirs(SIM_CALLS_DIR, 0755) == 0)
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        fprintf(stderr, "tarnsim: cannot keep the call count in %s: %s\n", path.c_str(),
                strerror(errno));
        return countInProcess(entry);
    }
    flock(fd, LOCK_EX);
    char buf[32];
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    buf[n > 0 ? n : 0] = '\0';
    long count = strtol(buf, nullptr, 10);
    if (count < 0 || count >= INT_MAX)
        count = 0;
    count++;
    int len = snprintf(buf, sizeof buf, "%ld\n", count);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, buf, (size_t)len, 0) != len)
        fprintf(stderr, "tarnsim: cannot update %s: %s\n", path.c_str(), strerror(errno));
    flock(fd, LOCK_UN);
    close(fd);
    return (int)count;
}

/* Parses one result line: an integer with optional blanks around it. */
static int parseResult(const std::string &text, int *value)
{
    const char *p = text.c_str();
    char *end;
    errno = 0;
    long v = strtol(p, &end, 10);
    if (end == p || errno != 0 || v < INT_MIN || v > INT_MAX)
        return 0;
    while (*end == ' ' || *end == '\t' || *end == '\r')
        end++;
    if (*end)
        return 0;
    *value = (int)v;
    return 1;
}

int sim_scriptedResult(const char *entry, int *result)
{
    int call = countCall(entry);
    std::string path = std::string(SIM_RESULTS_DIR) + "/" + entry;
    FILE *fp = fopen(path.c_str(), "re");
    if (!fp)
        return 0;
    char *buf = nullptr;
    size_t size = 0;
    int lineNo = 0, found = 0;
    while (getline(&buf, &size, fp) >= 0) {
        if (++lineNo < call)
            continue;
        buf[strcspn(buf, "\n")] = '\0';
        if (parseResult(buf, result))
            found = 1;
        else
            fprintf(stderr, "tarnsim: %s line %d is not a result: %s\n", path.c_str(), lineNo, buf);
        break;
    }
    free(buf);
    fclose(fp);
    return found;
}

int sim_beginCall(const char *entry, const std::string &traceLine, int *result)
{
    sim_trace(traceLine);
    sim_callHelpers(entry);
    return sim_scriptedResult(entry, result) && *result != 0;
}

std::string sim_installLine(const char *entry, int mode, const char *treeName,
                            const char *adminName, const char *password)
{
    std::string line = entry;
    sim_argInt(&line, mode);
    sim_argText(&line, treeName);
    sim_argText(&line, adminName);
    sim_argPassword(&line, password);
    return line;
}

int sim_beginInstall(const char *entry, const std::string &traceLine, const char *password,
                     int *result)
{
    sim_scanProcesses(entry, password);
    return sim_beginCall(entry, traceLine, result);
}

int sim_beginProbe(const char *entry, int *answer)
{
    sim_trace(entry);
    sim_callHelpers(entry);
    return sim_scriptedResult(entry, answer);
}

int sim_checkEntry(const char *entry, int mode)
{
    std::string line = entry;
    sim_argInt(&line, mode);
    int result;
    if (sim_beginCall(entry, line, &result))
        return result;
    return 0;
}

int sim_probeKey(const char *entry, const char *key)
{
    int answer;
    if (sim_beginProbe(entry, &answer))
        return answer;
    if (!UpdateConfig())
        return 0;
    return sim_getParam(key).empty() ? 0 : 1;
}

/* A plug-in that says something while it is loaded, as a closed library may
 * (a licence or a missing file): the text of the results file
 * "load-message.<library's file name>", when there is one, goes to stderr as
 * the library is loaded. */
__attribute__((constructor)) static void sayOnLoad(void)
{
    Dl_info info;
    if (dladdr((void *)&sayOnLoad, &info) == 0 || info.dli_fname == nullptr)
        return;
    const char *base = strrchr(info.dli_fname, '/');
    base = base != nullptr ? base + 1 : info.dli_fname;
    std::string path = std::string(SIM_RESULTS_DIR "/load-message.") + base;
    FILE *fp = fopen(path.c_str(), "r");
    if (fp == nullptr)
        return;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        fwrite(buf, 1, n, stderr);
    fclose(fp);
}
